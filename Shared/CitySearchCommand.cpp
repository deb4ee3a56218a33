/*
 * Fetches the places matching the search text and answers the first entry of the reply's "result",
 * or the result name alone when the reply has no text or cannot be parsed.
 */
#include "CitySearchCommand.h"

#include "Builder.h"
#include "WebServicesAdaptor.h"

Value CitySearchCommand::runCommandAndReturnContent() {
    const WebServicesResponse response = WebServicesAdaptor::instance()->getCityData(searchText_);
    const std::string* text = feedText(response);
    if (!text) return RetrievalContent::nameOnly(kResultName);
    const std::optional<Value> answer = Builder::parse(*text);
    if (!answer) return RetrievalContent::nameOnly(kResultName);
    return RetrievalContent::make(kResultName, (*answer)["result"].at(0));
}
