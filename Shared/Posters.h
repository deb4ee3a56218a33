#pragma once

#include <array>
#include <map>
#include <memory>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "MovieTypes.h"

// Poster URLs of a movie by size.
class Posters : public NSObject {
public:
    // Every entry, by size (made on each call: lists read the entries one by one instead).
    std::map<int32_t, std::shared_ptr<NSURL>> posters() const;

    // Replaces the entry of that size; a null URL only removes it.
    void setPosterForSize(int32_t size, std::shared_ptr<NSURL> url);
    // The entry of exactly that size.
    std::shared_ptr<NSURL> lookupPosterForSize(int32_t size) const;
    // The best poster for a wanted size: that size, else the next larger ones, else the next smaller.
    std::shared_ptr<NSURL> getPosterForSize(int32_t size) const;
    bool hasPosters() const;

private:
    // A list builds thousands of these: the four sizes a feed names live in the object itself, so a
    // movie's posters take no block beyond their URLs. Any other size is kept aside.
    static constexpr int32_t kFirstNamed = PosterSizePoster;
    static constexpr int32_t kLastNamed = PosterSizeSource;
    std::shared_ptr<NSURL>* namedSlot(int32_t size);
    std::array<std::shared_ptr<NSURL>, kLastNamed - kFirstNamed + 1> named_;
    std::map<int32_t, std::shared_ptr<NSURL>> others_;
};
