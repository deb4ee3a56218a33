/*
 * Sets up the bar and draws its field background as an image, since the rounded slab replaces the
 * field's own. The frame's height goes to the image builder, so the slab is as tall as the bar was
 * when it was made.
 */
#include "SearchBarUtil.h"

#include "UIColor+PJTheme.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UISearchBar.h"

std::shared_ptr<UISearchBar> SearchBarUtil::createSearchBar_withPlaceholder(CGRect frame, const std::string& placeholder) {
    auto bar = std::make_shared<UISearchBar>(frame);
    bar->setPlaceholder(placeholder);
    bar->setBarStyle(UIBarStyleBlack);
    bar->setTintColor(UIColor_PJTheme::appTintColor());
    bar->setSearchBarStyle(UISearchBarStyleMinimal);
    bar->setSearchFieldBackgroundImage_forState(
        searchBackgroundImage_forHeight(UIColor::colorWithWhite_alpha(0.21, 1.0), frame.size.height), UIControlStateNormal);
    bar->setSearchTextPositionAdjustment(UIOffset{7, 0});
    const auto& field = bar->searchField();
    field->setKeyboardAppearance(UIKeyboardAppearanceDark);
    field->setTextColor(UIColor_PJTheme::colorForMainText());
    field->placeholderLabel()->setTextColor(UIColor_PJTheme::colorForMainText());
    return bar;
}

UIImageRef SearchBarUtil::searchBackgroundImage_forHeight(const UIColorRef& color, CGFloat height) {
    const CGRect rect = CGRectMake(0, 0, 2 * kFieldCornerRadius, height);
    // The context is not opaque, so what lies outside the rounded corners stays transparent and
    // the bar shows through.
    UIGraphicsBeginImageContextWithOptions(rect.size, false, UIScreen::mainScreen()->scale());
    // The clip has to come before the fill: it limits only later drawing, and the fill below
    // covers the whole square-cornered rectangle.
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(rect, kFieldCornerRadius)->addClip();
    color->setFill();
    UIBezierPath::bezierPathWithRect(rect)->fill();
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image->resizableImageWithCapInsets({0, kFieldCornerRadius, 0, kFieldCornerRadius});
}
