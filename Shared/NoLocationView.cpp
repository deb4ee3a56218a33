/*
 * Builds a centred text prompt whose visibility follows whether LocationDateManager has a
 * location. The constructor sets the localized text, lays a transparent button with an underline
 * over part of it, subscribes to location changes and calls update() once for the starting state.
 * Each layout pass asks the text view where the link's characters ended up and moves the button
 * there. A tap goes through buttonClicked() to the shared application, which opens the settings
 * URL.
 */
#include "NoLocationView.h"

#include <algorithm>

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
    // The font is chosen before the attributes are built, because they read it back through
    // font(). A device that is neither TV nor pad keeps the text view's own font.
    if (isTV()) setFont(UIFont::systemFontOfSize(40));
    else if (isPad()) setFont(UIFont::systemFontOfSize(14));
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(font()));
    attributes.set(NSForegroundColorAttributeName, Value(UIColor_PJTheme::colorForSubtitleText()));
    setAttributedText(std::make_shared<NSAttributedString>(text, attributes));
    setTextAlignment(NSTextAlignmentCenter);
    // The settings words are a link: a button over them, underlined in the tint colour.
    button_ = UIButton::buttonWithType(UIButtonTypeCustom);
    underline_ = std::make_shared<UIView>(CGRectZero);
    underline_->setBackgroundColor(UIColor_PJTheme::appTintColor());
    // The underline lies inside the button, so it must not take touches meant for the button.
    underline_->setUserInteractionEnabled(false);
    button_->addSubview(underline_);
    button_->setAccessibilityLabel("Location Settings");
    button_->addTarget_action_forControlEvents(
        this, "buttonClicked", [this](UIControl&, UIEvent*) { buttonClicked(); }, UIControlEventTouchUpInside);
    addSubview(button_);
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { update(); }, kLocationChangedNotification, nullptr);
    // The notification tells only of later changes, so the first state has to be set here.
    update();
}

// The observer block holds a bare this, so it must be gone before the view is.
NoLocationView::~NoLocationView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

bool NoLocationView::isVisible() { return !LocationDateManager::sharedInstance()->hasLocation(); }

void NoLocationView::update() { setHidden(!isVisible()); }

void NoLocationView::layoutSubviews() {
    // The base class lays out first, so that the rectangle asked for below belongs to the current
    // text layout.
    UITextView::layoutSubviews();
    const auto start = positionFromPosition_offset(beginningOfDocument(), static_cast<long>(settingsLinkRange_.location));
    const auto end = positionFromPosition_offset(beginningOfDocument(),
                                                 static_cast<long>(settingsLinkRange_.location + settingsLinkRange_.length));
    // Without both ends of the range there is no rectangle to use, and the button keeps its former
    // frame.
    if (!start || !end) return;
    const CGRect link = firstRectForRange(textRangeFromPosition_toPosition(*start, *end));
    button_->setFrame(link);
    // The range ends with the space after the words: the line stops before it.
    const CGFloat space = font() ? font()->pointSize() * 0.28f : 4;
    // In the button's own coordinates: a link 100 wide and 17 high in a 14 point font gives a line
    // at y 15, 1 high and 100 - 3.92 = 96.08 wide. The max keeps a very narrow link from giving a
    // negative width.
    underline_->setFrame(CGRectMake(0, link.size.height - 2, std::max<CGFloat>(0, link.size.width - space), 1));
}

void NoLocationView::buttonClicked() {
    if (auto app = UIApplication::sharedApplication()) app->openURL(NSURL::URLWithString(kLocationServicesSettingsURL));
}
