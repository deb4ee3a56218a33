/*
 * Lays out one trailer below its still: title, posting date and run time. The constructor makes
 * the labels with provisional frames, setTrailer fills them and sets their vertical positions, and
 * layoutSubviews later adjusts only their widths. The static height functions use the same title
 * measurement as setTrailer, so a strip can work out its height before any cell exists.
 */
#include "TrailerSwooshCell.h"

#include <cmath>

#include "DisplayUtil.h"
#include "Foundation/NSDateFormatter.h"
#include "ObjC/ObjCClass.h"
#include "Trailer.h"
#include "UIColor+PJTheme.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/UIFont.h"

// The accessibility layer reads the labels by name.
OBJC_REGISTER_CLASS(TrailerSwooshCell, ImageSwooshCell)
    .property("titleLabel", &TrailerSwooshCell::titleLabel)
    .property("releaseDateLabel", &TrailerSwooshCell::releaseDateLabel)
    .property("runtimeLabel", &TrailerSwooshCell::runtimeLabel);

namespace {
constexpr CGFloat kMaximumTitleHeight = 44;
constexpr CGFloat kDateAndRuntimeHeight = 28;

// The font must match the one heightForTitle measures with, or titles would be cut off or leave
// gaps.
std::shared_ptr<UILabel> smallLabel(CGRect frame, UIColorRef color) {
    auto label = std::make_shared<UILabel>(frame);
    label->setFont(UIFont::systemFontOfSize(12));
    label->setTextColor(std::move(color));
    return label;
}

NSDateFormatter& postingDateFormatter() {
    // Created once and never deleted, so later cells reuse it.
    static NSDateFormatter* formatter = [] {
        auto* f = new NSDateFormatter();
        // No time: the styles go first, since setting one replaces the pattern.
        f->setTimeStyle(NSDateFormatterNoStyle);
        f->setDateFormat("MMM dd, yyyy");
        return f;
    }();
    return *formatter;
}
}  // namespace

CGSize TrailerSwooshCell::thumbnailSize() { return DisplayUtil::isBigPad() ? CGSizeMake(163.3, 92) : CGSizeMake(142, 80); }

// Leaves 5 points under the still: 80 + 5 = 85, or 92 + 5 = 97.
CGFloat TrailerSwooshCell::titleTop() { return DisplayUtil::isBigPad() ? 97 : 85; }

TrailerSwooshCell::TrailerSwooshCell(CGRect frame) : ImageSwooshCell(frame) {
    const CGFloat width = frame.size.width;
    // The title has no height, and the other two labels no real position, until setTrailer runs.
    titleLabel_ = smallLabel(CGRectMake(0, titleTop(), width, 0), UIColor_PJTheme::colorForMainText());
    titleLabel_->setNumberOfLines(2);
    releaseDateLabel_ = smallLabel(CGRectMake(0, 0, width, 15), UIColor_PJTheme::colorForSubtitleText());
    runtimeLabel_ = smallLabel(CGRectMake(0, 0, width, 15), UIColor_PJTheme::colorForSubtitleText());
    contentView()->addSubview(titleLabel_);
    contentView()->addSubview(releaseDateLabel_);
    contentView()->addSubview(runtimeLabel_);
}

// A null trailer blanks all three labels, so a reused cell shows nothing of its former trailer.
void TrailerSwooshCell::setTrailer(const std::shared_ptr<Trailer>& trailer) {
    const std::string title = trailer ? trailer->title() : std::string();
    titleLabel_->setText(title);
    releaseDateLabel_->setText(trailer ? postingDateFormatter().stringFromDate(trailer->datePosted()) : std::string());
    runtimeLabel_->setText(trailer ? trailer->runtime().value_or("") : std::string());
    CGRect f = titleLabel_->frame();
    f.size.height = heightForTitle(title);
    titleLabel_->setFrame(f);
    f = releaseDateLabel_->frame();
    // Each label is placed from the bottom of the one above, so the order matters. With the title
    // at 85 and 30 high, the date goes to 115 and the run time to 130.
    f.origin.y = CGRectGetMaxY(titleLabel_->frame());
    releaseDateLabel_->setFrame(f);
    f = runtimeLabel_->frame();
    f.origin.y = CGRectGetMaxY(releaseDateLabel_->frame());
    runtimeLabel_->setFrame(f);
}

CGFloat TrailerSwooshCell::heightForTitle(const std::string& title) {
    // Without a title the date moves up to titleTop.
    if (title.empty()) return 0;
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(12)));
    const NSAttributedString text(title, attributes);
    // Measures against the still's width rather than the label's; the strip gives its items that
    // same width.
    const CGRect r = text.boundingRectWithSize_options_context(CGSizeMake(thumbnailSize().width, kMaximumTitleHeight),
                                                               NSStringDrawingUsesLineFragmentOrigin |
                                                                   NSStringDrawingTruncatesLastVisibleLine,
                                                               nullptr);
    // A fractional height would clip the last line: 29.2 becomes 30.
    return std::ceil(r.size.height);
}

CGFloat TrailerSwooshCell::heightForTrailer(const Trailer& trailer) {
    // A title 30 high on a smaller screen gives 30 + 85 + 28 = 143.
    return heightForTitle(trailer.title()) + titleTop() + kDateAndRuntimeHeight;
}

void TrailerSwooshCell::layoutSubviews() {
    ImageSwooshCell::layoutSubviews();
    const CGFloat width = contentView()->bounds().size.width;
    for (const auto& label : {titleLabel_, releaseDateLabel_, runtimeLabel_}) {
        CGRect f = label->frame();
        // Only the width changes; the positions and heights from setTrailer stay.
        f.size.width = width;
        label->setFrame(f);
    }
}
