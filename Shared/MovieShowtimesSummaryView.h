#pragma once

#include <memory>

#include "MovieShowtimesSummarySource.h"
#include "UIKit/UIView.h"

// Every showtime of a time scale in one framed strip: a black band 65 points high, a 20-point strip
// inset 15 points in which each showtime is a 2-point tick at its clock position (in its showtime
// colour), and the whole hours of the range labelled under the strip ("9", "12p", "0a"). The strip
// spans the scale's hours plus 0.4 of an hour, so the last tick stays inside. Built once; nothing
// is updated afterwards. Main thread only.
class MovieShowtimesSummaryView : public UIView {
public:
    static constexpr CGFloat kHeight = 65;

    // The frame's height becomes 65; the source's range must already be computed.
    MovieShowtimesSummaryView(CGRect frame, const MovieShowtimesSummarySource& coordinator);

    // The strip holding the ticks.
    const std::shared_ptr<UIView>& showingsView() const { return showingsView_; }

    // The text of an hour label: the hour of the day on a 12-hour dial, "a" after midnight's 0 and
    // "p" after noon's 12, nothing after the others.
    static std::string hourLabelText(int64_t hourOfDay);

private:
    std::shared_ptr<UIView> showingsView_;
};
