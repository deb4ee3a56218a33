/*
 * Builds the legend's views once and positions them on each layout pass. The constructor fixes the
 * height from the key labels' own size, while layoutSubviews works out everything that depends on
 * the width. A changed layout or inset only marks the view for layout, so its effect shows on the
 * next pass.
 */
#include "MovieShowtimesKeyView.h"

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(MovieShowtimesKeyView, UIView);

namespace {

constexpr CGFloat kRowTop = 15;

}  // namespace

MovieShowtimesKeyView::MovieShowtimesKeyView(int layout, float edgeInset) : layout_(layout), edgeInset_(edgeInset) {
    using namespace UIColor_PJTheme;
    separator_ = std::make_shared<UIView>();
    separator_->setBackgroundColor(colorForSeparator());
    addSubview(separator_);

    pastShow_ = std::make_shared<KeyLabel>(NSLocalizedString("PastShow"), pastShowtimeColor(), pastShowtimeTextColor());
    addSubview(pastShow_);
    bargainShow_ = std::make_shared<KeyLabel>(NSLocalizedString("BargainShow"), bargianShowtimeColor(), bargianShowtimeTextColor());
    addSubview(bargainShow_);
    upcomingShow_ = std::make_shared<KeyLabel>(NSLocalizedString("UpcomingShow"), regularShowtimeColor(), regularShowtimeTextColor());
    addSubview(upcomingShow_);

    const bool tablet = isPad();
    // The keys still have their initial position here, so the row's top offset is added by hand,
    // plus 8 points between row and hint. The width stays 0 until layout.
    descriptionLabel_ = std::make_shared<UILabel>(
        CGRectMake(edgeInset, CGRectGetMaxY(upcomingShow_->frame()) + kRowTop + 8, 0, tablet ? 16 : 32));
    if (!tablet) descriptionLabel_->setNumberOfLines(2);
    descriptionLabel_->setText(NSLocalizedString("TapOnShowtimesTo"));
    descriptionLabel_->setFont(UIFont::systemFontOfSize(tablet ? 12 : 10));
    descriptionLabel_->setTextColor(colorForSubtitleText());
    descriptionLabel_->setBackgroundColor(UIColor::clearColor());
    addSubview(descriptionLabel_);

    // Must follow the hint's creation, as the height is the hint's bottom edge plus 15. On a phone
    // the hint is twice as tall as on a tablet, which makes the whole legend 16 points taller.
    setFrame(CGRectMake(0, 0, 0, CGRectGetMaxY(descriptionLabel_->frame()) + 15));
}

void MovieShowtimesKeyView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGFloat width = bounds().size.width;
    CGFloat x = edgeInset_;
    // With a width of 320, an inset of 15 and keys taking 200 points including gaps, the free
    // space is 90, so the row starts at 15 + 45 = 60.
    if (layout_ == kLayoutCentred) {
        const CGFloat keys = pastShow_->frame().size.width + kKeyGap + bargainShow_->frame().size.width + kKeyGap +
                             upcomingShow_->frame().size.width;
        x = edgeInset_ + QVRoundToPixel((width - edgeInset_ - 15 - keys) * 0.5);
        descriptionLabel_->setTextAlignment(NSTextAlignmentCenter);
    }
    separator_->setFrame(CGRectMake(edgeInset_, 0, width, QVRoundToPixel(0.5)));

    // Only the origins change, so each key keeps its own size. The order matters: each key is
    // placed from the right edge of the one just moved.
    CGRect frame = pastShow_->frame();
    frame.origin = CGPointMake(x, kRowTop);
    pastShow_->setFrame(frame);
    frame = bargainShow_->frame();
    frame.origin = CGPointMake(CGRectGetMaxX(pastShow_->frame()) + kKeyGap, kRowTop);
    bargainShow_->setFrame(frame);
    frame = upcomingShow_->frame();
    frame.origin = CGPointMake(CGRectGetMaxX(bargainShow_->frame()) + kKeyGap, kRowTop);
    upcomingShow_->setFrame(frame);

    frame = descriptionLabel_->frame();
    // The hint gets the same span the row is centred in, so centred text lines up with the keys.
    frame.size.width = width - edgeInset_ - 15;
    descriptionLabel_->setFrame(frame);
}
