/*
 * Keeps the data of one movie for lists and provides two comparison functions to order such
 * movies. The summary is a plain mutable record whose setters store what they get without checking
 * it. Favourite state is not among its fields: the first comparison asks for it through
 * isFavorite(), so an order made earlier can go stale when the favourites change.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BasicDetails.h"
#include "DataObject.h"
#include "Foundation/NSString.h"
#include "Posters.h"
#include "Utilities/NSString+QVAdditions.h"

// A model object the user can mark as a favourite.
class FavoritesObject {
public:
    // Virtual so that an object can be deleted through a pointer to this interface.
    virtual ~FavoritesObject() = default;
    virtual bool isFavorite() const = 0;
};

// One movie as lists and grids show it.
class MovieSummary : public DataObject, public FavoritesObject {
public:
    bool isInTheaters() const { return inTheaters_; }
    void setInTheaters(bool v) { inTheaters_ = v; }
    // No value and an empty list are distinct states here.
    const std::optional<std::vector<std::string>>& tms_id() const { return tmsId_; }
    void setTms_id(std::optional<std::vector<std::string>> v) { tmsId_ = std::move(v); }
    const std::optional<std::string>& fandango_id() const { return fandangoId_; }
    void setFandango_id(std::optional<std::string> v) { fandangoId_ = std::move(v); }
    // A derived class can override this, and MovieSummarySortByRating follows the override.
    virtual int32_t rottenTomatoesRating() const { return rottenTomatoesRating_; }
    void setRottenTomatoesRating(int32_t v) { rottenTomatoesRating_ = v; }
    virtual bool isExclusive() const { return exclusive_; }
    void setExclusive(bool v) { exclusive_ = v; }
    bool isCertifiedFresh() const { return certifiedFresh_; }
    void setCertifiedFresh(bool v) { certifiedFresh_ = v; }
    const std::string& title() const { return title_; }
    void setTitle(std::string v) { title_ = std::move(v); }
    const std::shared_ptr<Posters>& posters() const { return posters_; }
    void setPosters(std::shared_ptr<Posters> v) { posters_ = std::move(v); }
    const std::shared_ptr<BasicDetails>& details() const { return details_; }
    void setDetails(std::shared_ptr<BasicDetails> v) { details_ = std::move(v); }

    // Asks the favourites store each time.
    bool isFavorite() const override;

private:
    bool inTheaters_ = false;
    std::optional<std::vector<std::string>> tmsId_;
    std::optional<std::string> fandangoId_;
    int32_t rottenTomatoesRating_ = 0;
    bool exclusive_ = false;
    bool certifiedFresh_ = false;
    std::string title_;
    // Null until set, like details_; copies of the pointer share one object, so a change to it
    // shows everywhere.
    std::shared_ptr<Posters> posters_;
    std::shared_ptr<BasicDetails> details_;
};

// Favourites first, then by the titles' sort forms. Works on anything with isFavorite() and title().
template <class A, class B>
NSComparisonResult MovieSummarySortFavoritesFirst(const A& first, const B& second, void* = nullptr) {
    // Each side is asked once per comparison because the answer may come from a store rather than
    // a field.
    const bool f1 = first.isFavorite();
    const bool f2 = second.isFavorite();
    if (f1 && !f2) return NSOrderedAscending;
    if (f2 && !f1) return NSOrderedDescending;
    // Reached when both or neither are favourites, so titles decide only within each group.
    return NSString::compare(NSString_QVAdditions::BrivoSortString(first.title()),
                             NSString_QVAdditions::BrivoSortString(second.title()));
}

// Higher critics scores first; a tie keeps the first argument first.
inline NSComparisonResult MovieSummarySortByRating(const MovieSummary& first, const MovieSummary& second,
                                                   void* = nullptr) {
    // Ratings 60 and 90 give descending, which puts the 90 first. A movie left at the default 0
    // follows those with positive ratings.
    return first.rottenTomatoesRating() < second.rottenTomatoesRating() ? NSOrderedDescending : NSOrderedAscending;
}
