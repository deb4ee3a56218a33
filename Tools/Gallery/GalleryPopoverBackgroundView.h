#pragma once

#include "Views/QVPopoverBackgroundView.h"

// Popover chrome in the gallery's theme, as a client subclass supplies its theme: the popover makes it
// by class (OBJC_CLASS(GalleryPopoverBackgroundView)).
class GalleryPopoverBackgroundView : public QVPopoverBackgroundView {
public:
    GalleryPopoverBackgroundView();
};
