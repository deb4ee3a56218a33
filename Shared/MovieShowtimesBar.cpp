/*
 * Draws one showing's timeline once, in the constructor, from the scale of the shared coordinator.
 * The showtimes that have a start are collected first, then each becomes a coloured segment whose
 * width depends on the running time and on where the next one starts. Both the coordinator and the
 * showing must be non-null, and the coordinator needs its view width set beforehand, since offsets
 * and widths are computed from its points per second.
 */
#include "MovieShowtimesBar.h"

#include <cmath>
#include <limits>

#include "MovieShowtimesView.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UILabel.h"

// Named as a friend in the header, which lets it take a pointer to the private field.
struct MovieShowtimesBarRegistration {
    static objc::ClassBuilder<MovieShowtimesBar> registerClass() {
        auto builder = objc::registerClass<MovieShowtimesBar, UIView>("MovieShowtimesBar");
        builder.ivar("_showing", &MovieShowtimesBar::showing_);
        return builder;
    }
};
[[maybe_unused]] static const auto showtimesBarRegistration = MovieShowtimesBarRegistration::registerClass();

MovieShowtimesBar::MovieShowtimesBar(CGRect frame, std::shared_ptr<MovieShowing> showing,
                                     MovieShowtimesCoordinatorRef coordinator)
    : UIView(frame), coordinator_(std::move(coordinator)) {
    setBackgroundColor(UIColor_PJTheme::movieShowtimesViewBackgroundColor());
    // Added before the segments so that they are drawn over the fill.
    auto elapsed = std::make_shared<UIView>(CGRectMake(0, 0, coordinator_->currentTimeWidth(), kHeight));
    elapsed->setBackgroundColor(UIColor_PJTheme::movieShowtimesViewProgressColor());
    addSubview(elapsed);

    // The product is taken in double precision and rounded to whole points: 7200 seconds at 0.02
    // points per second give 144.
    CGFloat minimumWidth = std::round(static_cast<double>(coordinator_->pixelsPerSec()) *
                                      MovieShowtimesCoordinator::movieDurationAsSeconds(*showing));
    if (minimumWidth <= kMinimumSegmentWidth) minimumWidth = kMinimumSegmentWidth;

    // Only showtimes with a start have a place on the scale; they come first, earliest first.
    std::vector<std::shared_ptr<Showtime>> timed;
    for (const auto& showtime : showing->times())
        if (showtime->time()) timed.push_back(showtime);

    const auto font = UIFont::systemFontOfSize(10);
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(font));
    // Looking ahead to the next showtime relies on the list being in time order; an earlier
    // neighbour would make the width negative.
    for (size_t i = 0; i < timed.size(); ++i) {
        const Showtime& showtime = *timed[i];
        const CGFloat x = startOffsetForShowtime(showtime);
        CGFloat width = minimumWidth;
        // With a running time worth 144 points and the next start 100 points later, the segment is
        // cut to 100. This cut can also go below the minimum width, and two equal starts leave the
        // first segment with no width.
        if (i + 1 < timed.size()) width = std::min(width, startOffsetForShowtime(*timed[i + 1]) - x);

        auto segment = std::make_shared<UIView>(CGRectMake(x, 0, width, kHeight));
        segment->setBackgroundColor(showtime.mutedColorForShowtime());
        addSubview(segment);
        // The mark and the label are children of the segment, so their x positions count from its
        // left edge.
        auto mark = std::make_shared<UIView>(CGRectMake(0, 0, kMarkWidth, kHeight));
        mark->setBackgroundColor(showtime.backgroundColorForShowtime());
        segment->addSubview(mark);

        auto label = std::make_shared<UILabel>(CGRectMake(8, 0, width - 12, kHeight));
        label->setText(MovieShowtimesView::dateToString(*showtime.time()));
        label->setFont(font);
        label->setTextColor(showtime.textColorForShowtime());
        label->setBackgroundColor(UIColor::clearColor());
        // The height is fixed and the width practically unbounded, so this measures the text on
        // one line.
        const CGFloat textWidth =
            NSStringDrawing::boundingRectWithSize_options_attributes_context(
                label->text(), CGSizeMake(std::numeric_limits<float>::max(), kHeight),
                NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine, attributes, nullptr)
                .size.width;
        // The time shows only with 8 points before it and 6 after it inside the segment.
        if (textWidth + 14 <= width) {
            label->setFrame(CGRectMake(8, 0, textWidth, kHeight));
            segment->addSubview(label);
        }
    }
    // Moved only now, because the code above still reads the parameter.
    showing_ = std::move(showing);
}

float MovieShowtimesBar::startOffsetForShowtime(const Showtime& showtime) const {
    // Without a scale start there is nothing to measure from, so the offset is 0 here too.
    if (!showtime.time() || !coordinator_->startHourAsDate()) return 0;
    const double seconds = showtime.time()->timeIntervalSinceDate(*coordinator_->startHourAsDate());
    return static_cast<float>(std::round(seconds * static_cast<double>(coordinator_->pixelsPerSec())));
}
