/*
 * Fetches the chart on each run and delivers the builder's Value as it is, with no
 * ThumbnailPayloads step; without text only the name goes out.
 */
#include "ThumbnailsMostPopularCommand.h"

#include "MovieSummaryBuilder.h"
#include "WebServicesAdaptor.h"

Value ThumbnailsMostPopularCommand::runCommandAndReturnContent() {
    const WebServicesResponse response = WebServicesAdaptor::instance()->getThumbnailsMostPopular();
    const std::string* text = feedText(response);
    if (!text) return RetrievalContent::nameOnly(kResultName);
    return RetrievalContent::make(kResultName, MovieSummaryBuilder::buildMostPopular(*text));
}
