#include "PostersBuilder.h"

#include "Builder.h"

std::shared_ptr<Posters> PostersBuilder::build(const Value& dictionary) {
    auto posters = std::make_shared<Posters>();
    // Links only: their URLs are made when a screen first asks for that size.
    auto keep = [&](int32_t size, std::string_view key) {
        const std::string* text = Builder::stringFor(dictionary, key);
        if (!text) return;
        if (auto link = Builder::feedLinkText(*text)) posters->setPosterLinkForSize(size, std::move(*link));
    };
    keep(PosterSizeSource, "source_poster");
    keep(PosterSizeExtraLarge, "xlarge_poster");
    keep(PosterSizeLarge, "large_poster");
    keep(PosterSizePoster, "poster");
    return posters;
}

std::shared_ptr<NSURL> PostersBuilder::urlFromData_forKey(const Value& dictionary, std::string_view key) {
    const std::string* text = Builder::stringFor(dictionary, key);
    return text ? Builder::feedURL(*text) : nullptr;
}
