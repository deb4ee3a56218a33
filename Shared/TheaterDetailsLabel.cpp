/*
 * Stacks a theater's name, address link and telephone link, and wires the two links to directions
 * and calling. The constructor does nearly all the work: it reads the theater once, decides
 * whether calling is possible and styles the telephone link to match. The tap handlers then rely
 * on the theater, URL and flag stored there, so later changes to the theater do not reach the
 * texts.
 */
#include "TheaterDetailsLabel.h"

#include "LocationUtil.h"
#include "MapKit/MKTypes.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIFont.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(TheaterDetailsLabel, UIView);

namespace {

std::shared_ptr<UIButton> linkButton(CGRect frame, const std::string& title) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(frame);
    button->setTitle_forState(title, UIControlStateNormal);
    button->setTitleColor_forState(UIColor_PJTheme::appTintColor(), UIControlStateNormal);
    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(12));
    return button;
}

}  // namespace

bool TheaterDetailsLabel::canCall(const std::shared_ptr<NSURL>& telUrl) {
    auto app = UIApplication::sharedApplication();
    // The order matters: the URL and the application are checked for null before canOpenURL uses
    // them.
    return telUrl && app && app->canOpenURL(telUrl) && !isTouch();
}

TheaterDetailsLabel::TheaterDetailsLabel(std::shared_ptr<Theater> theater, CGRect frame)
    : UIView(frame), theater_(std::move(theater)) {
    const CGFloat w = frame.size.width;
    titleLabel_ = std::make_shared<TheaterTitleLabel>(CGRectMake(0, 0, w, 20));
    titleLabel_->setTheater(theater_);
    titleLabel_->setTextColor(UIColor::whiteColor());
    addSubview(titleLabel_);

    // A missing theater or address gives an empty link, so the view keeps its three rows either
    // way.
    addressLabel_ = linkButton(CGRectMake(0, 24, w, kLinkHeight), theater_ && theater_->address() ? theater_->address()->getFullAddress() : "");
    addressLabel_->addTarget_action_forControlEvents(
        this, "onAddressClick", [this](UIControl&, UIEvent*) { onAddressClick(); }, UIControlEventTouchUpInside);
    addSubview(addressLabel_);

    telUrl_ = theater_ ? theater_->telephoneAsUrl() : nullptr;
    // The answer is kept with the URL, so a tap opens exactly the URL that was tested here.
    supportsTel_ = canCall(telUrl_);
    // The rows run from 0 to 20, 24 to 39 and 39 to 54, the last ending past the height of 51.
    phoneNumber_ = linkButton(CGRectMake(0, 39, w, kLinkHeight), theater_ ? theater_->telephoneNumber() : "");
    if (!supportsTel_) {
        phoneNumber_->setTitleColor_forState(UIColor_PJTheme::colorForSubtitleText(), UIControlStateNormal);
        // The subtitle colour is set for the disabled state too, because the button is disabled
        // just below and would otherwise not be sure to show it.
        phoneNumber_->setTitleColor_forState(UIColor_PJTheme::colorForSubtitleText(), UIControlStateDisabled);
        phoneNumber_->setEnabled(false);
    }
    phoneNumber_->addTarget_action_forControlEvents(
        this, "onTeleClick", [this](UIControl&, UIEvent*) { onTeleClick(); }, UIControlEventTouchUpInside);
    addSubview(phoneNumber_);

    // The name and the links run the label's width, whatever width it is given later.
    for (const auto& part : {std::static_pointer_cast<UIView>(titleLabel_), std::static_pointer_cast<UIView>(addressLabel_),
                             std::static_pointer_cast<UIView>(phoneNumber_)})
        part->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    CGRect f = frame;
    // The caller's height is replaced by kHeight while origin and width stay. The parts have only
    // a flexible width, so this change of height does not stretch them.
    f.size.height = kHeight;
    setFrame(f);
}

void TheaterDetailsLabel::onAddressClick() {
    if (theater_)
        LocationUtil::displayDirectionsToAddress_withDirectionsMode(theater_->address(), MKLaunchOptionsDirectionsModeDriving);
}

void TheaterDetailsLabel::onTeleClick() {
    // The disabled button already blocks taps; this covers direct calls to the public method.
    if (!supportsTel_) return;
    if (auto app = UIApplication::sharedApplication()) app->openURL(telUrl_);
}
