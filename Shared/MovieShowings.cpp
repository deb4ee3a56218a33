/*
 * Holds a day's showings without duplicates and gives them back in a second, sorted order. Changes
 * go through addShowing, which rejects duplicates and drops the cached order; sortedShowings
 * rebuilds that order from a copy, so the order of adding is kept.
 */
#include "MovieShowings.h"

#include <algorithm>

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MovieShowings, NSObject);

namespace {

// The summary and its details may each be missing; either case counts as having no release date.
std::optional<NSDate> releaseDateOf(const MovieShowing& showing) {
    const auto& summary = showing.summary();
    if (!summary || !summary->details()) return std::nullopt;
    return summary->details()->releaseDate();
}

}  // namespace

void MovieShowings::setShowings(const Showings& showings) {
    showings_.clear();
    sortedShowings_.reset();
    for (const auto& showing : showings) addShowing(showing);
}

bool MovieShowings::addShowing(const std::shared_ptr<MovieShowing>& showing) {
    if (!showing) return false;
    const Value candidate(showing);
    for (const auto& held : showings_) {
        // Comparing hashes first limits the full equality check to likely matches, so equal
        // showings must give equal hashes.
        if (held->hash() == showing->hash() && held->isEqual(candidate)) return false;
    }
    showings_.push_back(showing);
    sortedShowings_.reset();
    return true;
}

const MovieShowings::Showings& MovieShowings::sortedShowings() const {
    if (sortedShowings_) return *sortedShowings_;
    Showings sorted = showings_;
    if (sorted.size() >= 2) {
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const std::shared_ptr<MovieShowing>& a, const std::shared_ptr<MovieShowing>& b) {
                             const auto da = releaseDateOf(*a);
                             const auto db = releaseDateOf(*b);
                             if (da != db) {
                                 // Exactly one date is missing here, since two missing ones
                                 // compare equal, so the dated showing goes first.
                                 if (!da || !db) return da.has_value();
                                 return *da > *db;
                             }
                             return NSString::caseInsensitiveCompare(a->title(), b->title()) == NSOrderedAscending;
                         });
    }
    sortedShowings_ = std::move(sorted);
    return *sortedShowings_;
}
