#include "ThumbnailsSearchCommand.h"

#include "MovieSummaryBuilder.h"
#include "WebServicesAdaptor.h"

std::shared_ptr<NSOperationQueue> ThumbnailsSearchCommand::sharedQueue() {
    static const auto* queue = new std::shared_ptr<NSOperationQueue>([] {
        auto made = std::make_shared<NSOperationQueue>();
        made->setName("ThumbnailsSearchCommand");
        return made;
    }());
    return *queue;
}

Value ThumbnailsSearchCommand::runCommandAndReturnContent() {
    if (!searchTerm_ || searchTerm_->empty()) return Value(Value::Array());
    Value::Array results{Value(*searchTerm_)};
    const WebServicesResponse response = WebServicesAdaptor::instance()->getThumbnailsSearch(*searchTerm_);
    if (const std::string* text = feedText(response)) {
        for (const auto& summary : MovieSummaryBuilder::buildThumbnailsFromSearchResponse(*text)) {
            if (summary) results.emplace_back(summary);
        }
    }
    return RetrievalContent::make(kResultName, Value(std::move(results)));
}
