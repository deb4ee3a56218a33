/*
 * Builds one gallery page that stacks captioned showtimes strips down a dark background.
 * Registering the page only stores a builder; when that runs, it turns each sample's minute
 * offsets into showtimes around a base time, wraps them in a source object and hands that to a
 * strip view. The clock is read during the build, so the same offsets give different times on each
 * run. A running y position carries the layout from one sample to the next.
 */
#include <cmath>
#include <memory>
#include <vector>

#include "Foundation/NSDate.h"
#include "Gallery/GalleryPages.h"
#include "LocationDateManager.h"
#include "MovieShowtimesSummaryView.h"
#include "Showtime.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"

// The movie page's one-strip showtimes summary on the application's dark page: a day of showtimes
// placed around the present moment (so past, bargain and regular colours all show) and a late
// evening running past midnight.

namespace {

// The present moment rounded down to the hour, or the coming local midnight.
double baseTime(bool midnight) {
    if (midnight) return LocationDateManager::dateAsOnlyDay(NSDate::date()).timeIntervalSinceReferenceDate() + 24 * 3600;
    // Works in whole hours since the reference date, so 14:37 GMT becomes 14:00 GMT.
    return std::floor(NSDate::date().timeIntervalSinceReferenceDate() / 3600) * 3600;
}

// A range of showtimes given outright, in minutes from a base time.
class SampleScale : public MovieShowtimesSummarySource {
public:
    // The pairs must be in ascending order of minutes: nothing sorts them here, and the first and
    // last are taken as the start and end of the range.
    SampleScale(double hour, const std::vector<std::pair<int, bool>>& minutes) {
        for (const auto& [offset, bargain] : minutes) {
            auto showtime = std::make_shared<Showtime>();
            showtime->setTime(NSDate(hour + offset * 60.0));
            showtime->setIsBargain(bargain);
            showtimes_.push_back(showtime);
        }
        // An empty list leaves both dates unset and the hours at 0, and keeps front() and back()
        // from being called on an empty vector.
        if (showtimes_.empty()) return;
        start_ = showtimes_.front()->time();
        end_ = showtimes_.back()->time();
        // Offsets from -200 to 470 span 670 minutes, about 11.17 hours; a single showtime has
        // equal start and end, which gives 0.
        hours_ = static_cast<float>(end_->timeIntervalSinceDate(*start_) / 3600);
    }
    const std::vector<std::shared_ptr<Showtime>>& sortedShowtimes() const override { return showtimes_; }
    const std::optional<NSDate>& startHourAsDate() const override { return start_; }
    const std::optional<NSDate>& endHourAsDate() const override { return end_; }
    float totalHours() const override { return hours_; }

private:
    std::vector<std::shared_ptr<Showtime>> showtimes_;
    std::optional<NSDate> start_, end_;
    float hours_ = 0;
};

void buildSummaries(GalleryPageContext& c) {
    UIView* content = c.content;
    content->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    const CGFloat margin = c.tablet ? 48 : 0;
    const CGFloat width = content->bounds().size.width - 2 * margin;
    CGFloat y = 18;
    const struct {
        const char* caption;
        bool fromMidnight;
        std::vector<std::pair<int, bool>> minutes;
    } samples[] = {
        {"EVERY SHOWTIME OF THE DAY IN ONE STRIP", false,
         {{-200, false}, {-150, false}, {-95, false}, {-20, false}, {15, false}, {40, true}, {70, false}, {130, false},
          {185, false}, {230, true}, {300, false}, {355, false}, {410, false}, {470, false}}},
        {"LATE SHOWS RUNNING PAST MIDNIGHT", true, {{-150, false}, {-95, false}, {-30, false}, {20, false}, {70, false}}},
        {"A SINGLE SHOWTIME", false, {{90, false}}},
    };
    for (const auto& sample : samples) {
        GalleryParts::label(content, sample.caption, CGRectMake(margin + 15, y, width - 30, 14), 11,
                            UIColor_PJTheme::colorForSubtitleText(), true);
        y += 20;
        auto scale = std::make_shared<SampleScale>(baseTime(sample.fromMidnight), sample.minutes);
        // The strip starts with height 0 and its frame is read back just below, so the stacking
        // relies on the view having set its own height by then.
        auto strip = std::make_shared<MovieShowtimesSummaryView>(CGRectMake(margin, y, width, 0), *scale);
        content->addSubview(strip);
        y += strip->frame().size.height + 22;
    }
}

}  // namespace

void appendMoviePagePages(std::vector<GalleryPage>& pages) {
    pages.push_back({"showtimessummary", "Showtimes summary", {GalleryState{"strips", [](auto& c) { buildSummaries(c); }}}});
}
