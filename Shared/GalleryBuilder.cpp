/*
 * Fetches a gallery feed's text through the current builder services, parses it and collects the
 * usable links into a Gallery. Missing or empty text gives null, while text that cannot be parsed
 * gives a Gallery without images, so callers have to handle both.
 */
#include "GalleryBuilder.h"

#include "MovieBuilderServices.h"

std::shared_ptr<Gallery> GalleryBuilder::buildGallery(std::string_view pageURL) {
    // The path is appended as it stands, so pageURL has to end with a slash.
    auto text = getGalleryForURL(std::string(pageURL) + "gallery/data.json");
    if (!text || text->empty()) return nullptr;
    auto parsed = parse(*text);
    return build(parsed ? (*parsed)["gallery"] : Value());
}

std::optional<std::string> GalleryBuilder::getGalleryForURL(const std::string& url) {
    const auto services = MovieBuilderServices::current();
    return services.galleryText ? services.galleryText(url) : std::nullopt;
}

std::shared_ptr<Gallery> GalleryBuilder::build(const Value& images) {
    auto gallery = buildEmpty();
    const auto* list = images.asArray();
    if (!list) return gallery;
    for (const Value& image : *list) {
        const auto thumbText = textFor(image, "thumb");
        const auto imageText = textFor(image, "image");
        auto thumb = thumbText ? feedURL(*thumbText) : nullptr;
        auto full = imageText ? feedURL(*imageText) : nullptr;
        if (thumb && full) gallery->addImage(std::move(thumb), std::move(full));
    }
    return gallery;
}

std::shared_ptr<Gallery> GalleryBuilder::buildEmpty() { return std::make_shared<Gallery>(); }
