#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Foundation/NSObject.h"
#include "MovieShowing.h"

// The movies a theater shows on one day: a set of showings (equal showings, by MovieShowing's
// equality, are held once) and, on demand, the same showings newest release first. Not for use from
// two threads at once: the sorted order is computed on demand.
class MovieShowings : public NSObject {
public:
    using Showings = std::vector<std::shared_ptr<MovieShowing>>;

    // The set's elements in the order they were first added.
    const Showings& showings() const { return showings_; }
    // Keeps one of each group of equal showings and forgets the sorted order.
    void setShowings(const Showings& showings);
    // Adds a showing unless an equal one is held; answers whether it was added.
    bool addShowing(const std::shared_ptr<MovieShowing>& showing);
    size_t count() const { return showings_.size(); }

    // Computed on the first call after a change, then kept: newest release date first, equal dates by
    // title ignoring case; showings without a release date after the dated ones. Fewer than two
    // showings are answered as they are.
    const Showings& sortedShowings() const;

private:
    Showings showings_;
    mutable std::optional<Showings> sortedShowings_;
};
