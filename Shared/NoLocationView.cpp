#include "NoLocationView.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSURL.h"
#include "LocationDateManager.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIFont.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(NoLocationView, UITextView);

NoLocationView::NoLocationView(CGRect frame) : UITextView(frame) {
    setBackgroundColor(nullptr);
    setEditable(false);
    setSelectable(false);
    setScrollEnabled(false);
    const std::string text =
        NSBundle::mainBundle()->localizedStringForKey_value_table(isTV() ? "NoLocationPromptTV" : "NoLocationPrompt");
    if (isTV()) setFont(UIFont::systemFontOfSize(40));
    else if (isPad()) setFont(UIFont::systemFontOfSize(14));
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(font()));
    attributes.set(NSForegroundColorAttributeName, Value(UIColor_PJTheme::colorForSubtitleText()));
    auto attributed = std::make_shared<NSAttributedString>(text, attributes);
    // The prompt is plain ASCII, so its UTF-16 link range is also a byte range.
    if (settingsLinkRange_.location + settingsLinkRange_.length <= text.size())
        attributed->addAttribute_value_range(NSForegroundColorAttributeName, Value(UIColor_PJTheme::appTintColor()),
                                             {settingsLinkRange_.location, settingsLinkRange_.length});
    setAttributedText(attributed);
    setTextAlignment(NSTextAlignmentCenter);
    // The settings words are a link in the tint colour with a button over them.
    button_ = UIButton::buttonWithType(UIButtonTypeCustom);
    button_->setAccessibilityLabel("Location Settings");
    button_->addTarget_action_forControlEvents(
        this, "buttonClicked", [this](UIControl&, UIEvent*) { buttonClicked(); }, UIControlEventTouchUpInside);
    addSubview(button_);
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { update(); }, kLocationChangedNotification, nullptr);
    update();
}

NoLocationView::~NoLocationView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

bool NoLocationView::isVisible() { return !LocationDateManager::sharedInstance()->hasLocation(); }

void NoLocationView::update() { setHidden(!isVisible()); }

void NoLocationView::layoutSubviews() {
    UITextView::layoutSubviews();
    const auto start = positionFromPosition_offset(beginningOfDocument(), static_cast<long>(settingsLinkRange_.location));
    const auto end = positionFromPosition_offset(beginningOfDocument(),
                                                 static_cast<long>(settingsLinkRange_.location + settingsLinkRange_.length));
    if (start && end) button_->setFrame(firstRectForRange(textRangeFromPosition_toPosition(*start, *end)));
}

void NoLocationView::buttonClicked() {
    if (auto app = UIApplication::sharedApplication()) app->openURL(NSURL::URLWithString(kLocationServicesSettingsURL));
}
