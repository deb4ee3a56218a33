/*
 * Fetches the theaters near the postal code for the date, then picks the wanted id out of the
 * answer.
 */
#include "TheaterCommand.h"

#include "TheaterBuilder.h"
#include "WebServicesAdaptor.h"

Value TheaterCommand::runCommandAndReturnContent() {
    const WebServicesResponse response = WebServicesAdaptor::instance()->getTheatersWithLocation_forDate_limit(
        WebServicesAdaptor::getLocationStringForZipcode(zipcode_), date_, 0);
    const std::string* text = feedText(response);
    // Without feed text the result carries only its name; when the text lacks the theater, it
    // carries the name and an empty Value.
    if (!text) return RetrievalContent::nameOnly(kResultName);
    const Theaters found = TheaterBuilder::buildTheater_withId(*text, theaterId_);
    return RetrievalContent::make(kResultName, found.empty() ? Value() : Value(found.front()));
}
