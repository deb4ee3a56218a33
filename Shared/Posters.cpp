#include "Posters.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(Posters, NSObject);

std::shared_ptr<NSURL>* Posters::namedSlot(int32_t size) {
    if (size < kFirstNamed || size > kLastNamed) return nullptr;
    return &named_[static_cast<size_t>(size - kFirstNamed)];
}

std::map<int32_t, std::shared_ptr<NSURL>> Posters::posters() const {
    std::map<int32_t, std::shared_ptr<NSURL>> all = others_;
    for (int32_t size = kFirstNamed; size <= kLastNamed; ++size) {
        if (auto url = named_[static_cast<size_t>(size - kFirstNamed)]) all.emplace(size, std::move(url));
    }
    return all;
}

void Posters::setPosterForSize(int32_t size, std::shared_ptr<NSURL> url) {
    if (auto* slot = namedSlot(size)) {
        *slot = std::move(url);
        return;
    }
    others_.erase(size);
    if (url) others_[size] = std::move(url);
}

std::shared_ptr<NSURL> Posters::lookupPosterForSize(int32_t size) const {
    if (size >= kFirstNamed && size <= kLastNamed) return named_[static_cast<size_t>(size - kFirstNamed)];
    auto found = others_.find(size);
    return found == others_.end() ? nullptr : found->second;
}

bool Posters::hasPosters() const {
    if (!others_.empty()) return true;
    for (const auto& url : named_) {
        if (url) return true;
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
