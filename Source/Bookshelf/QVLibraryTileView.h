#pragma once

#include "Views/QVGradientView.h"

// One modern shelf row, or the modern top area: a view drawn by its gradient layer.
class QVLibraryTileView : public QVGradientView {
public:
    using QVGradientView::QVGradientView;
};
