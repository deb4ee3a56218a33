#include "Posters.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(Posters, NSObject);

Posters::Named* Posters::namedSlot(int32_t size) {
    if (size < kFirstNamed || size > kLastNamed) return nullptr;
    return &named_[static_cast<size_t>(size - kFirstNamed)];
}

std::shared_ptr<NSURL> Posters::namedURL(const Named& slot) const {
    // Cells ask as they come into view, often for several sizes in turn (feeds name few): once a
    // slot's answer is made, its URL or none, it is read without the lock.
    if (slot.made.load(std::memory_order_acquire)) return slot.url;
    std::lock_guard lock(urlMutex_);
    if (!slot.url && slot.length > 0) slot.url = NSURL::URLWithString(std::string_view(links_).substr(slot.offset, slot.length));
    slot.made.store(true, std::memory_order_release);
    return slot.url;
}

void Posters::keepLinkLocked(Named& slot, std::string_view link) {
    slot.made.store(false, std::memory_order_relaxed);
    slot.url = nullptr;
    slot.offset = static_cast<uint32_t>(links_.size());
    slot.length = static_cast<uint32_t>(link.size());
    links_.append(link);
}

std::map<int32_t, std::shared_ptr<NSURL>> Posters::posters() const {
    std::map<int32_t, std::shared_ptr<NSURL>> all = others_;
    for (int32_t size = kFirstNamed; size <= kLastNamed; ++size) {
        if (auto url = lookupPosterForSize(size)) all.emplace(size, std::move(url));
    }
    return all;
}

void Posters::setPosterForSize(int32_t size, std::shared_ptr<NSURL> url) {
    if (Named* slot = namedSlot(size)) {
        std::lock_guard lock(urlMutex_);
        slot->made.store(false, std::memory_order_relaxed);
        slot->length = 0;
        slot->url = std::move(url);
        return;
    }
    others_.erase(size);
    if (url) others_[size] = std::move(url);
}

void Posters::setPosterLinkForSize(int32_t size, std::string_view link) {
    if (Named* slot = namedSlot(size)) {
        std::lock_guard lock(urlMutex_);
        keepLinkLocked(*slot, link);
        return;
    }
    setPosterForSize(size, link.empty() ? nullptr : NSURL::URLWithString(link));
}

void Posters::setPosterLinks(std::string_view links, std::span<const LinkPiece> pieces) {
    auto inText = [&links](const LinkPiece& piece) {
        return piece.offset <= links.size() && piece.length <= links.size() - piece.offset;
    };
    {
        // The named sizes' links under one lock: a list sets thousands of them.
        std::lock_guard lock(urlMutex_);
        if (links_.empty()) {
            // The usual case, a new object: the named sizes' links become one block, made at once at
            // its final size (appending them one by one would grow it again for most links).
            size_t kept = 0;
            for (const LinkPiece& piece : pieces) {
                if (namedSlot(piece.size)) kept += piece.length;
            }
            links_.reserve(kept);
        }
        for (const LinkPiece& piece : pieces) {
            if (Named* slot = namedSlot(piece.size); slot && inText(piece)) {
                keepLinkLocked(*slot, links.substr(piece.offset, piece.length));
            }
        }
    }
    for (const LinkPiece& piece : pieces) {
        if (!namedSlot(piece.size) && inText(piece)) setPosterLinkForSize(piece.size, links.substr(piece.offset, piece.length));
    }
}

std::shared_ptr<NSURL> Posters::lookupPosterForSize(int32_t size) const {
    if (size >= kFirstNamed && size <= kLastNamed) return namedURL(named_[static_cast<size_t>(size - kFirstNamed)]);
    auto found = others_.find(size);
    return found == others_.end() ? nullptr : found->second;
}

bool Posters::hasPosters() const {
    if (!others_.empty()) return true;
    std::lock_guard lock(urlMutex_);
    for (const Named& slot : named_) {
        if (!slot.empty()) return true;
    }
    return false;
}

std::shared_ptr<NSURL> Posters::getPosterForSize(int32_t size) const {
    if (auto exact = lookupPosterForSize(size)) return exact;
    // Larger posters scale down well, so they are preferred to smaller ones.
    if (size <= PosterSizeSource) {
        for (int32_t s = size; s <= PosterSizeSource; ++s) {
            if (auto url = lookupPosterForSize(s)) return url;
        }
    }
    if (size < PosterSizePoster) return nullptr;
    for (int32_t s = size; s >= PosterSizePoster; --s) {
        if (auto url = lookupPosterForSize(s)) return url;
    }
    return nullptr;
}
