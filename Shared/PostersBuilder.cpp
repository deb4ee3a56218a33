#include "PostersBuilder.h"

#include "Builder.h"

std::shared_ptr<Posters> PostersBuilder::build(const Value& dictionary) {
    auto posters = std::make_shared<Posters>();
    posters->setPosterForSize(PosterSizeSource, urlFromData_forKey(dictionary, "source_poster"));
    posters->setPosterForSize(PosterSizeExtraLarge, urlFromData_forKey(dictionary, "xlarge_poster"));
    posters->setPosterForSize(PosterSizeLarge, urlFromData_forKey(dictionary, "large_poster"));
    posters->setPosterForSize(PosterSizePoster, urlFromData_forKey(dictionary, "poster"));
    return posters;
}

std::shared_ptr<NSURL> PostersBuilder::urlFromData_forKey(const Value& dictionary, std::string_view key) {
    const std::string* text = Builder::stringFor(dictionary, key);
    return text ? Builder::feedURL(*text) : nullptr;
}
