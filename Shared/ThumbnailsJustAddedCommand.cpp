#include "ThumbnailsJustAddedCommand.h"

#include "MovieSummaryBuilder.h"
#include "ThumbnailPayloads.h"
#include "WebServicesAdaptor.h"

Value ThumbnailsJustAddedCommand::runCommandAndReturnContent() {
    const WebServicesResponse response = WebServicesAdaptor::instance()->getThumbnailsJustAdded();
    const std::string* text = feedText(response);
    if (!text) return RetrievalContent::nameOnly(kResultName);
    // A text that is no list at all (junk answered with 200) is a failed fetch, not an empty list:
    // the screen then says the list could not be loaded.
    bool readable = false;
    auto summaries = MovieSummaryBuilder::buildThumbnails(*text, &readable);
    if (!readable) return RetrievalContent::nameOnly(kResultName);
    return RetrievalContent::make(kResultName, ThumbnailPayloads::summaries(summaries));
}
