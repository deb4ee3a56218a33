/*
 * Turns a calendar payload into date groups and serves them to the collection view as sections of
 * movies. Setting the groups also works out which section covers the present moment, and scrolling
 * later uses that stored index. The item counts and the lookups by path or by movie read the same
 * group list, so a section number is a position in that list.
 */
#include "CalendarCollectionView.h"

#include <algorithm>
#include <limits>

#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CalendarCollectionView, MovieSummaryCollectionView);

CalendarGroups CalendarCollectionView::groupsFromValue(const Value& content) {
    CalendarGroups groups;
    const auto* array = content.asArray();
    if (!array) return groups;
    // Groups keep the payload's order and nothing sorts them here, so the dates must already
    // ascend for the week search to work.
    for (const Value& entry : *array) {
        const auto* pair = entry.asArray();
        if (!pair || pair->size() < 2 || !(*pair)[0].asDate()) continue;
        CalendarGroup group{*(*pair)[0].asDate(), {}};
        // If the second element is not an array, the group is still added and becomes a section
        // with no items.
        if (const auto* movies = (*pair)[1].asArray())
            for (const Value& movie : *movies)
                if (auto summary = movie.asObject<MovieSummary>()) group.movies.push_back(summary);
        groups.push_back(std::move(group));
    }
    return groups;
}

void CalendarCollectionView::setCalendarGroups(CalendarGroups groups) {
    groups_ = std::move(groups);
    // Must follow the move, since the search reads groups_. The index is not refreshed as time
    // passes, only when groups are set again.
    thisWeekIndex_ = computeThisWeekIndex();
    reloadData();
    setEmpty(groups_.empty());
}

const CalendarGroup* CalendarCollectionView::sectonDataForIndexPath(int64_t section) const {
    if (section < 0 || static_cast<size_t>(section) >= groups_.size()) return nullptr;
    // Points into groups_, so the pointer must not be kept across a call to setCalendarGroups.
    return &groups_[static_cast<size_t>(section)];
}

int64_t CalendarCollectionView::collectionView_numberOfItemsInSection(UICollectionView*, int64_t section) {
    const auto* group = sectonDataForIndexPath(section);
    return group ? static_cast<int64_t>(group->movies.size()) : 0;
}

std::shared_ptr<MovieSummary> CalendarCollectionView::movieSummaryAtIndexPath(const std::optional<NSIndexPath>& path) const {
    const auto* group = path ? sectonDataForIndexPath(path->section) : nullptr;
    if (!group || path->item() < 0 || static_cast<size_t>(path->item()) >= group->movies.size()) return nullptr;
    return group->movies[static_cast<size_t>(path->item())];
}

std::optional<NSIndexPath> CalendarCollectionView::indexPathForMovieSummary(const std::shared_ptr<MovieSummary>& summary) const {
    if (!summary) return std::nullopt;
    for (size_t s = 0; s < groups_.size(); ++s) {
        const auto& movies = groups_[s].movies;
        // A movie listed under two dates resolves to the earlier section.
        for (size_t i = 0; i < movies.size(); ++i)
            if (movies[i] == summary || (movies[i] && movies[i]->isEqual(Value(summary))))
                return NSIndexPath::indexPathForItem_inSection(static_cast<int64_t>(i), static_cast<int64_t>(s));
    }
    return std::nullopt;
}

int64_t CalendarCollectionView::computeThisWeekIndex() const {
    const int64_t half = static_cast<int64_t>(groups_.size() / 2);
    const int64_t found = binarySearchForIndexForDate_inArray_withSeedValue_startIndex_andOffset(NSDate::date(), groups_, 0, half, half);
    // The search finds nothing for fewer than two groups, or when now is before the first date or
    // not before the last one.
    return found == std::numeric_limits<int64_t>::max() ? 0 : found;
}

int64_t CalendarCollectionView::binarySearchForIndexForDate_inArray_withSeedValue_startIndex_andOffset(
    NSDate date, const CalendarGroups& groups, int64_t seed, int64_t start, int64_t offset) {
    constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();
    const int64_t count = static_cast<int64_t>(groups.size());
    // The probes p run over [1, count - 1] (group p - 1 is read), within offset of the first probe.
    // Each miss drops the half on the wrong side, so the search ends when no probe is left; a window
    // narrowed by halving steps alone would never reach some groups (the last of five).
    int64_t low = std::max<int64_t>(1, seed + start - offset);
    int64_t high = std::min<int64_t>(count - 1, seed + start + offset);
    int64_t probe = seed + start;
    while (low <= high) {
        probe = std::clamp(probe, low, high);
        const NSDate& before = groups[static_cast<size_t>(probe - 1)].date;
        const NSDate& at = groups[static_cast<size_t>(probe)].date;
        // With five groups and now between the dates of groups 3 and 4, the window is 1 to 4 and
        // the probes are 2, 3 and 4; the last one returns 3.
        if (before <= date && date < at) return probe - 1;
        if (date < at) high = probe - 1;
        else low = probe + 1;
        probe = low + (high - low) / 2;
    }
    return kNotFound;
}

void CalendarCollectionView::scrollToThisWeek(bool animated) {
    // Brings the layout up to date first, so the header's frame matches the current groups.
    layoutIfNeeded();
    if (groups_.empty()) return;
    auto header = layoutAttributesForSupplementaryElementOfKind_atIndexPath(
        UICollectionElementKindSectionHeader, NSIndexPath::indexPathForItem_inSection(0, thisWeekIndex_));
    if (!header) return;
    // A header at y 500 with a top inset of 64 gives offset 437, which puts it one point above the
    // inset's edge.
    setContentOffset_animated(CGPointMake(header->frame().origin.x, header->frame().origin.y - contentInset().top + 1), animated);
}
