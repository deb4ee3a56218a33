/*
 * Shows one centred, read-only message that names the current city. The constructor sets no text:
 * update() writes it from a localized format and the city held by LocationDateManager, then asks
 * for a layout pass.
 */
#include "NoShowtimesView.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "LocationDateManager.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"

OBJC_REGISTER_CLASS(NoShowtimesView, BaseDateView);

NoShowtimesView::NoShowtimesView(CGRect frame) : BaseDateView(frame) {
    textView_ = std::make_shared<UITextView>();
    textView_->setTextAlignment(NSTextAlignmentCenter);
    textView_->setBackgroundColor(UIColor::clearColor());
    textView_->setEditable(false);
    textView_->setFont(UIFont::systemFontOfSize(14));
    addSubview(textView_);
}

void NoShowtimesView::layoutSubviews() {
    BaseDateView::layoutSubviews();
    // The text view fills the whole view, whatever size sizeToFit gave it in update().
    textView_->setFrame(bounds());
}

void NoShowtimesView::update() {
    BaseDateView::update();
    // The colour is read from the theme on each update, so a changed theme shows at the next one.
    textView_->setTextColor(UIColor_PJTheme::colorForSubtitleText());
    textView_->setTextAlignment(NSTextAlignmentCenter);
    textView_->setText(NSString::stringWithFormat(
        NSBundle::mainBundle()->localizedStringForKey_value_table("NoShowtimesNearCityFormat"),
        LocationDateManager::sharedInstance()->locationCity()));
    textView_->sizeToFit();
    // sizeToFit has just changed the text view's frame; this pass stretches it back over the
    // bounds.
    setNeedsLayout();
}
