#pragma once

#include <map>
#include <memory>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "MovieTypes.h"

// Poster URLs of a movie by size.
class Posters : public NSObject {
public:
    const std::map<int32_t, std::shared_ptr<NSURL>>& posters() const { return posters_; }

    // Replaces the entry of that size; a null URL only removes it.
    void setPosterForSize(int32_t size, std::shared_ptr<NSURL> url);
    // The entry of exactly that size.
    std::shared_ptr<NSURL> lookupPosterForSize(int32_t size) const;
    // The best poster for a wanted size: that size, else the next larger ones, else the next smaller.
    std::shared_ptr<NSURL> getPosterForSize(int32_t size) const;
    bool hasPosters() const { return !posters_.empty(); }

private:
    std::map<int32_t, std::shared_ptr<NSURL>> posters_;
};
