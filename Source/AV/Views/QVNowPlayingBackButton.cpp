/*
 * Builds a back button out of three images, an arrow and two background plates, taking each from
 * the bundle when it is there and drawing it in code otherwise. Callers enter through the factory,
 * which first looks for a replacement registered with the class and falls back to the plain maker.
 * The maker puts the arrow over the plates, and the two plates are shared by the buttons made
 * here. The sizes depend on one another: the frame height less the background inset equals the
 * plate's drawn height.
 */
#include "AV/Views/QVNowPlayingBackButton.h"

#include "Foundation/NSBundle.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

namespace {

// A bundle image, else one drawn here by `draw` on a canvas of `size` points.
UIImageRef nowPlayingBackImage(const char* name, CGSize size, void (*draw)(CGSize)) {
    // The bundle's image wins, so `draw` runs only when the lookup gives nothing.
    if (auto named = UIImage::imageNamed(name)) return named;
    // Not opaque, and a scale of 0 means the screen's own. The image must be taken before the
    // context ends, and the begin needs its matching end or later drawing would land in this
    // canvas.
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    draw(size);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The back-pointing plate: dark, its left end a point, rounded on the right.
void drawBackPlate(CGSize size, CGFloat white) {
    // Edges sit half a point in so that the one-point stroke stays inside the canvas. At 20 x 30
    // the point is at (0.5, 15), the slopes end at x = 12.5 and the right edge is at 19.5.
    auto plate = UIBezierPath::bezierPath();
    const CGFloat h = size.height, w = size.width;
    plate->moveToPoint({0.5, h / 2});
    plate->addLineToPoint({12.5, 0.5});
    plate->addLineToPoint({w - 4.5, 0.5});
    plate->addQuadCurveToPoint_controlPoint({w - 0.5, 4.5}, {w - 0.5, 0.5});
    plate->addLineToPoint({w - 0.5, h - 4.5});
    plate->addQuadCurveToPoint_controlPoint({w - 4.5, h - 0.5}, {w - 0.5, h - 0.5});
    plate->addLineToPoint({12.5, h - 0.5});
    plate->closePath();
    UIColor::colorWithWhite_alpha(white, 1)->setFill();
    plate->fill();
    UIColor::colorWithWhite_alpha(0.35, 1)->setStroke();
    plate->stroke();
}

// The backgrounds, made once and kept for the process.
UIImageRef nowPlayingBackBackground(bool pressed) {
    // A left cap of 13 covers the whole point, which ends at x = 12.5. The column after it
    // stretches, and the remaining 6 points keep the rounded corners, which begin at 15.5. The
    // heap copy is never deleted, so no destructor runs on it at exit.
    static const auto* normal = new UIImageRef(nowPlayingBackImage("UINavigationBarBlackOpaqueBack.png", CGSizeMake(20, 30),
                                                                   [](CGSize s) { drawBackPlate(s, 0.08); })
                                                   ->stretchableImageWithLeftCapWidth_topCapHeight(13, 0));
    static const auto* highlighted = new UIImageRef(nowPlayingBackImage("UINavigationBarBlackBackPressed.png", CGSizeMake(20, 30),
                                                                        [](CGSize s) { drawBackPlate(s, 0.3); })
                                                        ->stretchableImageWithLeftCapWidth_topCapHeight(13, 0));
    return pressed ? *highlighted : *normal;
}

}  // namespace

OBJC_REGISTER_CLASS(QVNowPlayingBackButton, UIButton);

std::shared_ptr<QVNowPlayingBackButton> QVNowPlayingBackButton::button() {
    // The accessibility layer may replace the factory to tag the button.
    if (auto imp = objc::lookupClassMethod<objc::SignatureOf<&QVNowPlayingBackButton::button>>(OBJC_CLASS(QVNowPlayingBackButton),
                                                                                             "button"))
        return (*imp)(*OBJC_CLASS(QVNowPlayingBackButton));
    return makeButton();
}

// Goes straight to construction without the lookup, so a replacement for the factory can call it;
// calling `button` from there would find the replacement again.
std::shared_ptr<QVNowPlayingBackButton> QVNowPlayingBackButton::makeButton() {
    auto button = std::make_shared<QVNowPlayingBackButton>(CGRectZero);
    // The press shows in the background alone; the arrow is not darkened.
    button->setAdjustsImageWhenHighlighted(false);
    button->setImage_forState(nowPlayingBackImage("UINavigationBarBackArrow.png", CGSizeMake(12, 20),
                                                  [](CGSize s) {
                                                      auto arrow = UIBezierPath::bezierPath();
                                                      arrow->moveToPoint({s.width - 2, 2});
                                                      arrow->addLineToPoint({3, s.height / 2});
                                                      arrow->addLineToPoint({s.width - 2, s.height - 2});
                                                      arrow->setLineWidth(2.5);
                                                      UIColor::whiteColor()->setStroke();
                                                      arrow->stroke();
                                                  }),
                              UIControlStateNormal);
    button->setBackgroundImage_forState(nowPlayingBackBackground(false), UIControlStateNormal);
    button->setBackgroundImage_forState(nowPlayingBackBackground(true), UIControlStateHighlighted);
    button->setFrame(CGRectMake(0, 0, 42, 44));
    button->setImageEdgeInsets(UIEdgeInsetsMake(0, 1, 0, 0));
    button->setAccessibilityLabel(NSLocalizedString("Back"));
    return button;
}

// The 44-point frame leaves 44 - 2 * 7 = 30 points, the drawn plate's height, so the plate is
// stretched sideways only while the touch area stays taller.
CGRect QVNowPlayingBackButton::backgroundRectForBounds(CGRect bounds) const { return CGRectInset(bounds, 0, 7); }
