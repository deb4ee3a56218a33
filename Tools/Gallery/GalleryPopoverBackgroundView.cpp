#include "Gallery/GalleryPopoverBackgroundView.h"

#include "Gallery/GalleryTheme.h"
#include "Gallery/UIKitArtwork.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(GalleryPopoverBackgroundView, QVPopoverBackgroundView);

GalleryPopoverBackgroundView::GalleryPopoverBackgroundView() {
    // One theme for every popover the gallery shows; made once and kept, as shared themes are.
    static const QVThemeRef* theme = new QVThemeRef(QVGalleryTheme::make());
    setTheme(*theme);
    // Platform popovers also point sideways: their artwork family has side artwork cut across.
    setTemplateName(UIKitArtwork::kPopoverChromeTemplate);
}
