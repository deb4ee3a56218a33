#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Foundation/NSDate.h"
#include "MovieSummaryCollectionView.h"

class MovieSummary;

// One date of the release calendar and the movies released on it.
struct CalendarGroup {
    NSDate date;
    std::vector<std::shared_ptr<MovieSummary>> movies;
};
using CalendarGroups = std::vector<CalendarGroup>;

// The release calendar's movie list: one section per date group (ascending dates), and the section of
// the current week. The device subclasses lay the sections out as a list under date headers (phone)
// or as date columns (tablet). Main thread only.
class CalendarCollectionView : public MovieSummaryCollectionView {
public:
    using MovieSummaryCollectionView::MovieSummaryCollectionView;

    // Reads a calendar payload: an array of [date, [MovieSummary...]]; malformed groups are skipped.
    static CalendarGroups groupsFromValue(const Value& content);

    const CalendarGroups& calendarGroups() const { return groups_; }
    // Reloads, and finds the current week again.
    virtual void setCalendarGroups(CalendarGroups groups);
    int64_t thisWeekIndex() const { return thisWeekIndex_; }

    const CalendarGroup* sectonDataForIndexPath(int64_t section) const;
    std::shared_ptr<MovieSummary> movieSummaryAtIndexPath(const std::optional<NSIndexPath>& path) const override;
    // The first group, in order, holding the movie (by uid).
    std::optional<NSIndexPath> indexPathForMovieSummary(const std::shared_ptr<MovieSummary>& summary) const override;

    // The section i with group i on or before now and group i + 1 after it; 0 when there is none.
    int64_t computeThisWeekIndex() const;
    // Binary search over the groups' ascending dates for that i, probing seed + start with a step
    // that halves each round; NSIntegerMax when the step runs out (or the probe leaves the groups).
    static int64_t binarySearchForIndexForDate_inArray_withSeedValue_startIndex_andOffset(NSDate date,
                                                                                        const CalendarGroups& groups,
                                                                                        int64_t seed, int64_t start,
                                                                                        int64_t offset);
    // Brings the current week's header to the top.
    virtual void scrollToThisWeek(bool animated);

    int64_t numberOfSectionsInCollectionView(UICollectionView*) override { return static_cast<int64_t>(groups_.size()); }
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t section) override;

private:
    CalendarGroups groups_;
    int64_t thisWeekIndex_ = 0;
};
using CalendarCollectionViewRef = std::shared_ptr<CalendarCollectionView>;
