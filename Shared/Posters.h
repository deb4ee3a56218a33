#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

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
    // Replaces the entry of that size with a link checked already (Builder::feedLinkText): its URL is
    // made the first time the entry is read. A list shows few of the posters it holds, so building
    // one keeps the text and parses nothing.
    void setPosterLinkForSize(int32_t size, std::string_view link);
    // Several links checked already, as pieces of one text: the builders' way, since a list builds
    // thousands of movies and the four links of one are then kept in a single block. A piece of an
    // empty length removes its size's entry, as an empty link does above.
    struct LinkPiece {
        int32_t size;
        uint32_t offset;  // into `links`
        uint32_t length;
    };
    void setPosterLinks(std::string_view links, std::span<const LinkPiece> pieces);
    // The entry of exactly that size.
    std::shared_ptr<NSURL> lookupPosterForSize(int32_t size) const;
    // The best poster for a wanted size: that size, else the next larger ones, else the next smaller.
    std::shared_ptr<NSURL> getPosterForSize(int32_t size) const;
    bool hasPosters() const;

private:
    // A list builds thousands of these: the four sizes a feed names live in the object itself, so a
    // movie's posters take no block beyond their links. Any other size is kept aside.
    static constexpr int32_t kFirstNamed = PosterSizePoster;
    static constexpr int32_t kLastNamed = PosterSizeSource;
    struct Named {
        // The link's text in links_, set alone until the URL is first read.
        uint32_t offset = 0;
        uint32_t length = 0;
        mutable std::shared_ptr<NSURL> url;
        mutable std::atomic<bool> made{false};  // url is final: read without the lock
        bool empty() const { return !url && length == 0; }
    };
    Named* namedSlot(int32_t size);
    // Keeps the link in links_ for the slot (under urlMutex_); an empty one clears it.
    void keepLinkLocked(Named& slot, std::string_view link);
    std::array<Named, kLastNamed - kFirstNamed + 1> named_;
    // The named sizes' links back to back. A replaced link's old text stays until the object goes:
    // replacing links is rare, and a list's movies are built once.
    std::string links_;
    std::map<int32_t, std::shared_ptr<NSURL>> others_;
    // Guards making a URL from a kept link: the object is read from any thread once built (the
    // setters are for building it, before anyone reads it).
    mutable std::mutex urlMutex_;
    std::shared_ptr<NSURL> namedURL(const Named& slot) const;
};
