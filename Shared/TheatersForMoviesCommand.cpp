/*
 * Gathers the theaters of several movies into one dictionary, with one request after another on
 * the calling thread. The optional movie page is fetched first, then the theater lists, and the
 * location text is worked out once for them all.
 */
#include "TheatersForMoviesCommand.h"

#include "MovieBuilder.h"
#include "TheaterBuilder.h"
#include "ThumbnailPayloads.h"
#include "WebServicesAdaptor.h"

Value TheatersForMoviesCommand::fetchMovieDetail() const {
    if (!detailUid_ || detailUid_->empty()) return Value();
    const WebServicesResponse response = WebServicesAdaptor::instance()->getMovie(*detailUid_);
    const std::string* text = feedText(response);
    if (!text) return Value();
    return Value(MovieBuilder::build(*text));
}

Value TheatersForMoviesCommand::runCommandAndReturnContent() {
    const std::string location = locationParameters();
    Value payload = Value(Value::Dictionary());
    // The key is left out, not set to null, when there is no movie page.
    if (Value detail = fetchMovieDetail(); !detail.isNull()) payload.set("movie_detail", detail);
    Value::Array lists;
    const auto adaptor = WebServicesAdaptor::instance();
    for (const std::string& tid : tids_) {
        const WebServicesResponse response =
            adaptor->getTheatersForMovie_withIDType_withLocation_forDate(tid, "tribune_id", location, date());
        const std::string* text = feedText(response);
        // A movie without an answer is built from an empty text and still gets its entry, so the
        // lists stay in step with tids_.
        lists.push_back(ThumbnailPayloads::objects(TheaterBuilder::buildTheaters_forMovie(text ? *text : "", tid)));
    }
    payload.set("movie_data", Value(std::move(lists)));
    if (hasDate_) payload.set("movie_date", Value(date()));
    return RetrievalContent::make(kResultName, std::move(payload));
}
