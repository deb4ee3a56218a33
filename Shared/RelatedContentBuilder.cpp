#include "RelatedContentBuilder.h"

#include "Utilities/QVDevicePredicates.h"

std::vector<std::shared_ptr<RelatedContent>> RelatedContentBuilder::buildContent(const Value& items) {
    std::vector<std::shared_ptr<RelatedContent>> content;
    if (const auto* list = items.asArray()) {
        content.reserve(list->size());
        for (const Value& item : *list) content.push_back(build(item));
    }
    return content;
}

std::shared_ptr<RelatedContent> RelatedContentBuilder::build(const Value& item) {
    auto content = std::make_shared<RelatedContent>();
    const std::string* title = stringFor(item, "title");
    content->setTitle(title ? replaceHtmlFormattingForDisplay(*title) : std::string());
    const std::string* available = stringFor(item, "available");
    content->setAvailability(available && *available == "buy"        ? StoreAvailabilityBuy
                             : available && *available == "preorder" ? StoreAvailabilityPreorder
                                                                     : StoreAvailabilityNone);
    if (const std::string* type = stringFor(item, "type")) {
        content->setSubtitle(replaceHtmlFormattingForDisplay(*type));
        content->setType(*type);
    }
    const std::string* image = isRetina() ? stringFor(item, "image_large") : nullptr;
    if (!image) image = stringFor(item, "image");
    if (image) content->setImageLink(feedURL(*image));
    if (const std::string* url = stringFor(item, "url")) content->setLink(storeURL(*url));
    return content;
}
