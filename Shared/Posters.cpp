#include "Posters.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(Posters, NSObject);

void Posters::setPosterForSize(int32_t size, std::shared_ptr<NSURL> url) {
    posters_.erase(size);
    if (url) posters_[size] = std::move(url);
}

std::shared_ptr<NSURL> Posters::lookupPosterForSize(int32_t size) const {
    auto found = posters_.find(size);
    return found == posters_.end() ? nullptr : found->second;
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
