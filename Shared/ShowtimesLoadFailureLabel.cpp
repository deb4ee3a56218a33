/*
 * Shows a centred failure text and turns a tap on it into a call of the retry handler, or into
 * nothing while no handler is set.
 */
#include "ShowtimesLoadFailureLabel.h"

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UITapGestureRecognizer.h"

OBJC_REGISTER_CLASS(ShowtimesLoadFailureLabel, UILabel);

ShowtimesLoadFailureLabel::ShowtimesLoadFailureLabel(CGRect frame) : UILabel(frame) {
    setText(NSLocalizedString("ShowtimesLoadFailed"));
    setTextAlignment(NSTextAlignmentCenter);
    setTextColor(UIColor_PJTheme::colorForSubtitleText());
    setFont(UIFont::systemFontOfSize(15));
    // Labels ignore touches by default, so without this the tap recognizer would never fire.
    setUserInteractionEnabled(true);
    addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer&) { retry(); }));
}

void ShowtimesLoadFailureLabel::retry() {
    // A copy: the handler may replace the label (and its handler) while it runs.
    if (auto handler = retryHandler_) handler();
}
