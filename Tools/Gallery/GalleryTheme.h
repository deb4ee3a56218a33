#pragma once

#include <memory>

#include "Themes/QVTheme.h"

// The gallery's theme: a client theme as a screen of the framework would have one. Its colours and
// artwork (bar and button backgrounds, segment images) are drawn in code when it is made; the popover
// template and the bar-button families come from the bundle. `segmentedControlFont` is filled lazily
// on first read, as a client's lazy accessor would do it.
class QVGalleryTheme : public QVTheme {
public:
    QVGalleryTheme();
    static std::shared_ptr<QVGalleryTheme> make() { return std::make_shared<QVGalleryTheme>(); }
};
