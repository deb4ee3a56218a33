/*
 * Builds the offline cover in code and hands it to UINib as if it were an interface file. The
 * constructor registers buildCover under the interface name, and loading the view by that name
 * leads to buildCover, which returns the root view. viewDidLoad then makes the view resizable and
 * modal for accessibility. The glyph draws itself from its bounds, so it needs no image.
 */
#include "NoWifiViewController.h"

#include <cmath>
#include <mutex>

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINib.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(NoWifiViewController, UIViewController);

namespace {

constexpr double kPi = 3.14159265358979323846;

// A wireless glyph with a slash through it, in the theme's accent colour.
class NoWifiGlyphView : public UIView {
public:
    using UIView::UIView;
    // Everything is scaled from the bounds except the line widths and the dot. At 72 by 60 the
    // centre is (36, 46.8) and the rings have radii 12, 24 and 36.
    void drawRect(CGRect) override {
        const CGRect b = bounds();
        const CGPoint centre{b.size.width / 2, b.size.height * 0.78};
        UIColor_PJTheme::colorForSubtitleText()->setStroke();
        UIColor_PJTheme::colorForSubtitleText()->setFill();
        for (int ring = 1; ring <= 3; ++ring) {
            // With y pointing down, 1.25 pi to 1.75 pi clockwise is the quarter circle above the
            // centre, from upper left to upper right.
            auto arc = UIBezierPath::bezierPathWithArcCenter_radius_startAngle_endAngle_clockwise(
                centre, b.size.height * 0.2 * ring, kPi * 1.25, kPi * 1.75, true);
            arc->setLineWidth(4);
            arc->setLineCapStyle(kCGLineCapRound);
            arc->stroke();
        }
        UIBezierPath::bezierPathWithArcCenter_radius_startAngle_endAngle_clockwise(centre, 4, 0, 2 * kPi, true)->fill();
        auto slash = std::make_shared<UIBezierPath>();
        slash->moveToPoint({b.size.width * 0.2, b.size.height * 0.1});
        slash->addLineToPoint({b.size.width * 0.8, b.size.height * 0.9});
        slash->setLineWidth(4);
        slash->setLineCapStyle(kCGLineCapRound);
        // The slash is stroked last and in the tint colour, so that it lies over the arcs and
        // stands out from them.
        UIColor_PJTheme::appTintColor()->setStroke();
        slash->stroke();
    }
};

std::shared_ptr<UILabel> makeCoverLabel(std::string text, const UIFontRef& font, const UIColorRef& color) {
    auto label = std::make_shared<UILabel>();
    label->setText(std::move(text));
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(NSTextAlignmentCenter);
    // Zero lines means no limit, so long translations wrap instead of being cut.
    label->setNumberOfLines(0);
    return label;
}

// The cover: the glyph, a title and a message in a column in the middle of the screen.
std::vector<std::shared_ptr<NSObject>> buildCover(NSObject*, const Value&) {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor_PJTheme::backgroundColor());

    // At most 320 wide, with at least 20 free on each side: a 375 point screen gives 320, a 320
    // point screen gives 280.
    const CGFloat width = std::min<CGFloat>(320, screen.size.width - 40);
    auto glyph = std::make_shared<NoWifiGlyphView>(CGRectMake((width - 72) / 2, 0, 72, 60));
    // The area around the strokes stays see-through and shows the root's background.
    glyph->setOpaque(false);
    auto title = makeCoverLabel(NSLocalizedString("NoWifiTitle"), UIFont::boldSystemFontOfSize(20), UIColor_PJTheme::colorForMainText());
    auto message = makeCoverLabel(NSLocalizedString("NoWifiMessage"), UIFont::systemFontOfSize(15), UIColor_PJTheme::colorForSubtitleText());
    // Heights are measured at the column's width and rounded up, so that a fraction of a point
    // does not clip the last line.
    const CGFloat titleHeight = std::ceil(title->sizeThatFits({width, 1000}).height);
    const CGFloat messageHeight = std::ceil(message->sizeThatFits({width, 1000}).height);
    title->setFrame(CGRectMake(0, 76, width, titleHeight));
    message->setFrame(CGRectMake(0, 76 + titleHeight + 10, width, messageHeight));
    // 76 is the 60 point glyph plus a gap of 16, and 10 separates the texts. A title 24 high puts
    // the message at 110; with a message 36 high the column is 146 high.
    const CGFloat height = 76 + titleHeight + 10 + messageHeight;

    auto column = std::make_shared<UIView>(CGRectMake(std::round((screen.size.width - width) / 2),
                                                      std::round((screen.size.height - height) / 2), width, height));
    // All four margins flex and the size does not, so the column stays centred when the root is
    // resized.
    column->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    column->setAccessibilityIdentifier("NoWifiCover");
    column->addSubview(glyph);
    column->addSubview(title);
    column->addSubview(message);
    root->addSubview(column);
    return {root};
}

}  // namespace

NoWifiViewController::NoWifiViewController() : UIViewController(kInterfaceFileName, nullptr) {
    static std::once_flag registered;
    // The builder is registered once however many covers are made. It has to be in place before
    // the view is loaded, since the base constructor above was given only the name.
    std::call_once(registered, [] { UINib::registerNibNamed(kInterfaceFileName, buildCover); });
}

void NoWifiViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The cover hides the whole screen: a screen reader reads it alone, not the content beneath.
    view()->setAccessibilityViewIsModal(true);
}
