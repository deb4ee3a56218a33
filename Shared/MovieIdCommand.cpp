/*
 * Asks the web service for the movie id behind a web page and returns it together with the page's
 * address, so a receiver can match the answer to its request.
 */
#include "MovieIdCommand.h"

#include "Builder.h"
#include "WebServicesAdaptor.h"

Value MovieIdCommand::runCommandAndReturnContent() {
    Value payload = Value::dictionary({{"webUrl", webUrl_}});
    const WebServicesResponse response = WebServicesAdaptor::instance()->getMovieIdWithWebURL(webUrl_);
    if (const std::string* text = feedText(response)) {
        if (std::optional<Value> answer = Builder::parse(*text); answer && answer->isDictionary()) {
            const Value& movieId = (*answer)["movie_id"];
            // A null or absent id leaves the key out altogether.
            if (!movieId.isNull()) payload.set("movieId", movieId);
        }
    }
    return RetrievalContent::make(kResultName, std::move(payload));
}
