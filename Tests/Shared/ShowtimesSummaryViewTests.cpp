/*
 * Checks how a row of showtimes becomes horizontal positions and hour captions. The first two
 * tests fill a FixedScale by hand, build the view over it and read frames and texts back, so
 * expected positions follow from the scale alone. Total hours is a field of its own, not derived
 * from start and end, so a test has to keep the three in step. The last test calls the caption
 * function directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MovieShowtimesSummaryView.h"
#include "Showtime.h"
#include "ShowtimesTestSupport.h"
#include "UIKit/UILabel.h"

namespace {

// A time scale given outright: start and end hours and showtimes, as a coordinator would have them.
class FixedScale : public MovieShowtimesSummarySource {
public:
    const std::vector<std::shared_ptr<Showtime>>& sortedShowtimes() const override { return showtimes; }
    const std::optional<NSDate>& startHourAsDate() const override { return start; }
    const std::optional<NSDate>& endHourAsDate() const override { return end; }
    float totalHours() const override { return hours; }

    // Appends without sorting, so calls must come in time order for sortedShowtimes() to keep its
    // promise.
    void add(const NSDate& time) {
        auto showtime = std::make_shared<Showtime>();
        showtime->setTime(time);
        showtimes.push_back(showtime);
    }

    std::vector<std::shared_ptr<Showtime>> showtimes;
    std::optional<NSDate> start, end;
    float hours = 0;
};

class ShowtimesSummaryView : public ShowtimesTest {
protected:
    // Looks at direct subviews only, so the ticks inside showingsView() are not searched. The
    // pointers are owned by the view and must not outlive it.
    static std::vector<const UILabel*> labels(const UIView& view) {
        std::vector<const UILabel*> found;
        for (const auto& subview : view.subviews())
            if (auto label = dynamic_cast<const UILabel*>(subview.get())) found.push_back(label);
        return found;
    }
};

TEST_F(ShowtimesSummaryView, TicksSitAtTheirClockTimeAndWholeHoursAreLabelled) {
    FixedScale scale;
    scale.start = local("2026-06-15 10:15:00");
    scale.end = local("2026-06-15 21:40:00");
    // 10:15 to 21:40 is 41100 seconds, or about 11.4167 hours.
    scale.hours = static_cast<float>(scale.end->timeIntervalSinceDate(*scale.start) / 3600);
    for (const char* time : {"2026-06-15 10:15:00", "2026-06-15 13:30:00", "2026-06-15 21:40:00"}) scale.add(local(time));

    MovieShowtimesSummaryView view(CGRectMake(0, 100, 320, 300), scale);
    EXPECT_EQ(view.frame(), CGRectMake(0, 100, 320, 65));  // always 65 high
    EXPECT_EQ(view.showingsView()->frame(), CGRectMake(15, 15, 290, 20));
    const auto& ticks = view.showingsView()->subviews();
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0]->frame(), CGRectMake(0, 0, 2, 20));
    // 13:30 is 195 minutes after the start. The scale is 685 minutes plus 24 (0.4 hour), so 709
    // minutes share the 290 points and the tick lands near 79.76.
    EXPECT_NEAR(ticks[1]->frame().origin.x, 290.0 * 195 / 709, 0.01);
    EXPECT_LT(CGRectGetMaxX(ticks[2]->frame()), 290);  // the extra 0.4 hour keeps the last inside
    // Past shows (it is 14:05) take the past colour.
    EXPECT_EQ(ticks[0]->backgroundColor(), scale.showtimes[0]->backgroundColorForShowtime());

    const auto hourLabels = labels(view);
    ASSERT_EQ(hourLabels.size(), 12u);  // 10 to 21
    EXPECT_EQ(hourLabels.front()->text(), "10");
    EXPECT_EQ(hourLabels[2]->text(), "12p");
    EXPECT_EQ(hourLabels[3]->text(), "1");
    // The caption for 13 is three whole hours after the first one, on a scale of 11.4167 + 0.4 =
    // 11.8167 hours, inside the 15 point margin: about 88.6.
    EXPECT_NEAR(hourLabels[3]->frame().origin.x, 15 + 290 * 3 / 11.8167, 0.05);
    EXPECT_EQ(hourLabels.back()->text(), "9");
    EXPECT_EQ(hourLabels.front()->frame().size, CGSizeMake(20, 20));
}

TEST_F(ShowtimesSummaryView, ARangeAcrossMidnightAndASingleShowtime) {
    FixedScale late;
    late.start = local("2026-06-15 22:30:00");
    late.end = local("2026-06-16 00:45:00");
    late.hours = 2.25f;
    late.add(*late.start);
    std::vector<std::string> texts;
    MovieShowtimesSummaryView view(CGRectMake(0, 0, 320, 65), late);
    for (const UILabel* label : labels(view)) texts.push_back(label->text());
    // The next day's midnight is "0a", not an afternoon hour.
    EXPECT_EQ(texts, (std::vector<std::string>{"10", "11", "0a"}));

    FixedScale single;
    // Start equals end and hours stays 0, so only the extra 0.4 hour keeps the scale from having
    // zero length.
    single.start = single.end = local("2026-06-15 19:00:00");
    single.add(*single.start);
    MovieShowtimesSummaryView one(CGRectMake(0, 0, 320, 65), single);
    ASSERT_EQ(one.showingsView()->subviews().size(), 1u);
    EXPECT_EQ(one.showingsView()->subviews()[0]->frame().origin.x, 0);
    const auto oneLabel = labels(one);
    ASSERT_EQ(oneLabel.size(), 1u);
    EXPECT_EQ(oneLabel[0]->frame().origin.x, 15);
    EXPECT_EQ(oneLabel[0]->text(), "7");

    // Nothing timed: the empty strip alone.
    MovieShowtimesSummaryView empty(CGRectMake(0, 0, 320, 65), FixedScale{});
    EXPECT_TRUE(empty.showingsView()->subviews().empty());
    EXPECT_TRUE(labels(empty).empty());
}

TEST_F(ShowtimesSummaryView, HourTexts) {
    // Only 0 and 12 carry a suffix; from 13 on, 12 is subtracted, so 1 and 13 read the same.
    const std::vector<std::pair<int64_t, std::string>> cases = {{0, "0a"}, {1, "1"}, {11, "11"}, {12, "12p"}, {13, "1"}, {23, "11"}};
    for (const auto& [hour, text] : cases) EXPECT_EQ(MovieShowtimesSummaryView::hourLabelText(hour), text) << hour;
}

}  // namespace
