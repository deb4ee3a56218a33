#pragma once

#include <memory>

#include "Foundation/NSString.h"
#include "UIKit/UIButton.h"
#include "UIKit/UITextView.h"

// A centred prompt to enter a place or allow location use, shown only while no place is in use
// (it follows "LocationChangedNotification"). The words naming the settings are a link: a button
// laid over them on every layout pass opens the location-services settings. Main thread only.
class NoLocationView : public UITextView {
public:
    explicit NoLocationView(CGRect frame);
    ~NoLocationView() override;

    // No place is in use.
    static bool isVisible();
    void update();
    void buttonClicked();

    const std::shared_ptr<UIButton>& button() const { return button_; }
    NSRange settingsLinkRange() const { return settingsLinkRange_; }

    void layoutSubviews() override;
    bool canBecomeFirstResponder() const override { return false; }

    static constexpr const char* kLocationServicesSettingsURL = "prefs:root=LOCATION_SERVICES";

private:
    std::shared_ptr<UIButton> button_;
    std::shared_ptr<UIView> underline_;
    NSRange settingsLinkRange_{69, 18};
};
