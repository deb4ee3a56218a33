#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "UIKit/UIColor.h"

class MovieShowing;

// How a showtime is drawn: already started, a cheaper show, or an ordinary one to come.
enum class ShowtimeKind { Past, Bargain, Regular };

// One start of a movie at a theater.
//
// A showtime whose feed time could not be read has no start (`time()` is empty). It stays in its
// showing's list, after the timed ones, but is never past, never sorted among the others and never
// becomes a calendar event.
class Showtime : public NSObject {
public:
    bool isBargain() const { return isBargain_; }
    void setIsBargain(bool v) { isBargain_ = v; }
    const std::optional<NSDate>& time() const { return time_; }
    void setTime(std::optional<NSDate> v) { time_ = v; }
    std::shared_ptr<MovieShowing> showing() const { return showing_.lock(); }
    void setShowing(const std::shared_ptr<MovieShowing>& v) { showing_ = v; }

    // The current time (NSDate::date()) is later than the start; never for a showtime without start.
    bool isPastShow() const;
    // Past before bargain before regular.
    ShowtimeKind kind() const;

    // The theme's colours of the showtime's kind: its segment, the muted segment and its label.
    UIColorRef backgroundColorForShowtime() const;
    UIColorRef mutedColorForShowtime() const;
    UIColorRef textColorForShowtime() const;

    // Sorts by start, earliest first. Showtimes without a start go after the others, in their order.
    static void sortShowtimes(std::vector<std::shared_ptr<Showtime>>& showtimes);

    // Same bargain flag, start and showing.
    std::shared_ptr<Showtime> copy() const;

    // Equal to another showtime with an equal start (two showtimes without start are equal).
    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override;

private:
    bool isBargain_ = false;
    std::optional<NSDate> time_;
    std::weak_ptr<MovieShowing> showing_;
};
