/*
 * Turns an array of parsed store entries into RelatedContent objects, each made by build(). Every
 * field is read on its own, so a missing one leaves just that field at its default.
 */
#include "RelatedContentBuilder.h"

#include "Utilities/QVDevicePredicates.h"

std::vector<std::shared_ptr<RelatedContent>> RelatedContentBuilder::buildContent(const Value& items) {
    std::vector<std::shared_ptr<RelatedContent>> content;
    // Anything but an array gives an empty vector.
    if (const auto* list = items.asArray()) {
        content.reserve(list->size());
        for (const Value& item : *list) content.push_back(build(item));
    }
    return content;
}

std::shared_ptr<RelatedContent> RelatedContentBuilder::build(const Value& item) {
    auto content = std::make_shared<RelatedContent>();
    const auto title = textFor(item, "title");
    content->setTitle(title ? replaceHtmlFormattingForDisplay(*title) : std::string());
    const auto available = textFor(item, "available");
    // The match is exact, so "Buy" or any other word counts as no availability.
    content->setAvailability(available && *available == "buy"        ? StoreAvailabilityBuy
                             : available && *available == "preorder" ? StoreAvailabilityPreorder
                                                                     : StoreAvailabilityNone);
    if (const auto type = textFor(item, "type")) {
        content->setSubtitle(replaceHtmlFormattingForDisplay(*type));
        // The raw text is kept because RelatedContentView matches it against its known kinds.
        content->setType(std::string(*type));
    }
    // The large image is tried on retina screens only, with "image" as the fallback. An entry that
    // has just "image_large" therefore gets no image on other screens.
    std::optional<std::string_view> image = isRetina() ? textFor(item, "image_large") : std::nullopt;
    if (!image) image = textFor(item, "image");
    if (image) content->setImageLink(feedURL(*image));
    if (const auto url = textFor(item, "url")) content->setLink(storeURL(*url));
    return content;
}
