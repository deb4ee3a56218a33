#pragma once

#include <memory>

#include "Foundation/NSURL.h"
#include "TheaterTitleLabel.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIView.h"

class Theater;

// A theater's name (with its favourite star), its full address (a tap asks for driving
// directions) and its telephone number (a tap calls, where the device can). 51 points high.
// Main thread only.
class TheaterDetailsLabel : public UIView {
public:
    TheaterDetailsLabel(std::shared_ptr<Theater> theater, CGRect frame);

    const std::shared_ptr<Theater>& theater() const { return theater_; }
    const std::shared_ptr<TheaterTitleLabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIButton>& addressLabel() const { return addressLabel_; }
    const std::shared_ptr<UIButton>& phoneNumber() const { return phoneNumber_; }
    const std::shared_ptr<NSURL>& telUrl() const { return telUrl_; }
    bool supportsTel() const { return supportsTel_; }

    void onAddressClick();
    // Only where the device can call.
    void onTeleClick();

    static constexpr CGFloat kHeight = 51;
    // The links are as tall as their 12-point text, so it is not cut (they end 3 points under the
    // view's bottom, in the space the screens leave under it).
    static constexpr CGFloat kLinkHeight = 15;
    // The device can call this URL: something opens "tel:" and the device is not a media player.
    static bool canCall(const std::shared_ptr<NSURL>& telUrl);

private:
    std::shared_ptr<Theater> theater_;
    std::shared_ptr<TheaterTitleLabel> titleLabel_;
    std::shared_ptr<UIButton> addressLabel_, phoneNumber_;
    std::shared_ptr<NSURL> telUrl_;
    bool supportsTel_ = false;
};
