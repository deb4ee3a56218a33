/*
 * Fills a theme with colours, fonts and images that are painted on the spot. The constructor asks
 * barBackground, buttonFace and divider for images; these paint inside drawn, which opens an image
 * context, hands it to a block and takes the result. The helpers that paint draw into whichever
 * context is current, so they work only within such a block. The segmented control's font is the
 * one value left to a handler, installed once for the class.
 */
#include "Gallery/GalleryTheme.h"

#include <mutex>

#include "Gallery/Artwork.h"
#include "Gallery/UIKitArtwork.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

OBJC_REGISTER_CLASS(QVGalleryTheme, QVTheme);

namespace {
using Artwork::rgb;

// An image drawn now, of a size, by a block.
UIImageRef drawn(CGSize size, const std::function<void(CGRect)>& draw) {
    // Not opaque, so the corners outside a rounded face stay clear; scale 0 takes the screen's
    // own. The image must be fetched before the context ends, and each begin needs its end, or
    // later drawing would go to the wrong context.
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    draw(CGRectMake(0, 0, size.width, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The colours change only from top to bottom, so the x of both points doesn't matter. It isn't
// limited to r at the sides: the paint covers the full width of the clip, which is why buttonFace
// clips first.
void verticalGradient(CGRect r, const UIColorRef& top, const UIColorRef& bottom) {
    auto gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {top->CGColor(), bottom->CGColor()}, nullptr);
    CGContextDrawLinearGradient(UIGraphicsGetCurrentContext(), gradient, CGPointMake(0, r.origin.y),
                                CGPointMake(0, CGRectGetMaxY(r)), 0);
}

// A bar background: a dark slate gradient with a light line on its top and a dark one at its bottom.
UIImageRef barBackground(CGFloat height, bool bottom) {
    return drawn({8, height}, [bottom](CGRect r) {
        verticalGradient(r, rgb(74, 84, 102), rgb(44, 52, 66));
        rgb(255, 255, 255, 0.22)->setFill();
        UIRectFill(CGRectMake(0, bottom ? 0 : 0, r.size.width, 1));
        rgb(0, 0, 0, 0.5)->setFill();
        UIRectFill(CGRectMake(0, r.size.height - 1, r.size.width, 1));
    });
}

// A rounded button face, stretchable with 8-point caps.
UIImageRef buttonFace(CGFloat height, const UIColorRef& top, const UIColorRef& bottom, const UIColorRef& edge) {
    // 17 points wide is two caps of 8 and one column between them to stretch. The corner radius of
    // 6 fits within a cap, so corners keep their shape at any width.
    auto image = drawn({17, height}, [&](CGRect r) {
        // A one-point line is centred on its path, half a point to each side. The inset of 0.5
        // keeps the outer half inside the image.
        const CGRect face = CGRectInset(r, 0.5, 0.5);
        // The clip is for the gradient only. Without the restore it would still hold for the
        // border and cut off its outer half.
        CGContextSaveGState(UIGraphicsGetCurrentContext());
        UIBezierPath::bezierPathWithRoundedRect_cornerRadius(face, 6)->addClip();
        verticalGradient(face, top, bottom);
        CGContextRestoreGState(UIGraphicsGetCurrentContext());
        auto border = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(face, 6);
        border->setLineWidth(1);
        edge->setStroke();
        border->stroke();
    });
    // The row that stretches is near the middle: a height of 36 gives a top cap of 18, one row,
    // and 17 below.
    return image->stretchableImageWithLeftCapWidth_topCapHeight(8, static_cast<int>(height / 2));
}

// One point wide and without caps, since it is a plain colour throughout.
UIImageRef divider(CGFloat height, const UIColorRef& color) {
    return drawn({1, height}, [&](CGRect r) {
        color->setFill();
        UIRectFill(r);
    });
}

// The handler belongs to the class and not to one theme, so one installation serves all instances.
// call_once also makes a second thread wait until the first has finished installing it.
void installLazyFont() {
    static std::once_flag once;
    std::call_once(once, [] {
        QVTheme::installLazyAccessorForProperty_withHandler(
            OBJC_CLASS(QVGalleryTheme), "segmentedControlFont",
            [](const QVTheme&) { return Value(UIFont::boldSystemFontOfSize(13)); });
    });
}
} // namespace

QVGalleryTheme::QVGalleryTheme() {
    installLazyFont();
    setHeaderTextColor(rgb(40, 48, 62));
    setContentBackgroundColor(rgb(246, 247, 250));
    setContentTextColor(rgb(30, 34, 40));
    setButtonTitleColor(UIColor::whiteColor());
    setButtonTitleColorDisabled(rgb(255, 255, 255, 0.45));
    setButtonTitleShadowColor(rgb(0, 0, 0, 0.35));
    // One point up: with the dark shadow colour, white titles look pressed into the button.
    setButtonTitleShadowOffset({0, -1});
    setButtonBackground(buttonFace(36, rgb(86, 146, 230), rgb(42, 98, 196), rgb(30, 70, 150)));
    setButtonBackgroundPressed(buttonFace(36, rgb(36, 82, 168), rgb(30, 70, 150), rgb(20, 50, 120)));
    setButtonBackgroundDisabled(buttonFace(36, rgb(170, 180, 196), rgb(150, 160, 176), rgb(130, 140, 156)));
    setToolbarBackground(barBackground(44, false));
    setToolbarBackgroundBottom(barBackground(44, true));
    setToolbarBackgroundMini(barBackground(32, false));
    setToolbarBackgroundBottomMini(barBackground(32, true));
    setToolbarButtonTitleFont(UIFont::boldSystemFontOfSize(13));
    setToolbarButtonTitleColor(UIColor::whiteColor());
    setToolbarButtonTitleColorDisabled(rgb(255, 255, 255, 0.4));
    setToolbarButtonTitleShadowColor(rgb(0, 0, 0, 0.5));
    setToolbarButtonBackground(buttonFace(30, rgb(104, 114, 134), rgb(70, 80, 98), rgb(30, 36, 46)));
    setToolbarButtonBackgroundPressed(buttonFace(30, rgb(50, 58, 72), rgb(40, 46, 58), rgb(20, 24, 30)));
    setToolbarButtonBackgroundDisabled(buttonFace(30, rgb(90, 98, 112), rgb(80, 88, 102), rgb(60, 66, 76)));
    // Mini faces are 24 high for the 32-point bar, where the normal ones are 30 for the 44-point
    // bar.
    setToolbarButtonBackgroundMini(buttonFace(24, rgb(104, 114, 134), rgb(70, 80, 98), rgb(30, 36, 46)));
    setToolbarButtonBackgroundPressedMini(buttonFace(24, rgb(50, 58, 72), rgb(40, 46, 58), rgb(20, 24, 30)));
    setToolbarDeleteButtonTitleFont(UIFont::boldSystemFontOfSize(13));
    setToolbarDeleteButtonTitleColor(UIColor::whiteColor());
    setToolbarDeleteButtonBackground(buttonFace(30, rgb(232, 96, 88), rgb(190, 40, 34), rgb(120, 20, 16)));
    setToolbarDeleteButtonBackgroundPressed(buttonFace(30, rgb(170, 36, 30), rgb(140, 24, 20), rgb(100, 16, 12)));
    setPopoverTemplateName(UIKitArtwork::kPopoverTemplate);
    setSegmentedControlTextColor(UIColor::whiteColor());
    setSegmentedControlTextShadowColor(rgb(0, 0, 0, 0.4));
    setSegmentedControlBackground(buttonFace(30, rgb(104, 114, 134), rgb(70, 80, 98), rgb(30, 36, 46)));
    setSegmentedControlBackgroundPressed(buttonFace(30, rgb(46, 108, 210), rgb(30, 80, 170), rgb(20, 50, 120)));
    setSegmentedControlDivider(divider(30, rgb(30, 36, 46)));
    // The dividers beside a pressed segment take the edge colour of the pressed face, so its
    // outline runs on without a break.
    setSegmentedControlDividerLeftPressed(divider(30, rgb(20, 50, 120)));
    setSegmentedControlDividerRightPressed(divider(30, rgb(20, 50, 120)));
    setSwitchOnTintColor(rgb(64, 170, 96));
    setSliderAlpha(0.9f);
    setTableViewCellSelectedColor(rgb(226, 236, 250));
}
