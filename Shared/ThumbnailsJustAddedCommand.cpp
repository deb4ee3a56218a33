#include "ThumbnailsJustAddedCommand.h"

#include "MovieSummaryBuilder.h"
#include "ThumbnailPayloads.h"
#include "WebServicesAdaptor.h"

Value ThumbnailsJustAddedCommand::runCommandAndReturnContent() {
    const WebServicesResponse response = WebServicesAdaptor::instance()->getThumbnailsJustAdded();
    const std::string* text = feedText(response);
    if (!text) return RetrievalContent::nameOnly(kResultName);
    return RetrievalContent::make(kResultName, ThumbnailPayloads::summaries(MovieSummaryBuilder::buildThumbnails(*text)));
}
