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
    const WebServicesResponse response = WebServicesAdaptor::instance()->getThumbnailsSearch(*searchTerm_);
    // A request that failed (no answer, an error status, a text that is no search answer) found
    // nothing out: it is delivered with no list, never as an empty one ("no results").
    const std::string* text = feedText(response);
    if (!text) return RetrievalContent::nameOnly(kResultName);
    bool readable = false;
    const auto summaries = MovieSummaryBuilder::buildThumbnailsFromSearchResponse(*text, &readable);
    if (!readable) return RetrievalContent::nameOnly(kResultName);
    Value::Array results{Value(*searchTerm_)};
    for (const auto& summary : summaries) {
        if (summary) results.emplace_back(summary);
    }
    return RetrievalContent::make(kResultName, Value(std::move(results)));
}
