#include "TheatersForMovieCommand.h"

#include "Foundation/ValueObject.h"
#include "TheaterBuilder.h"
#include "TheatersCommand.h"
#include "ThumbnailPayloads.h"
#include "WebServicesAdaptor.h"

std::string TheatersForMovieCommand::resultNameForMovie(std::string_view uid) {
    return std::string(kResultPrefix) + ":" + std::string(uid);
}

std::string TheatersForMovieCommand::locationParameters() const {
    return TheatersCommand::locationParameters(latitude_, longitude_);
}

Value TheatersForMovieCommand::runCommandAndReturnContent() {
    const WebServicesResponse response = WebServicesAdaptor::instance()->getTheatersForMovie_withIDType_withLocation_forDate(
        uid_, "movie_id", locationParameters(), date_);
    const std::string* text = feedText(response);
    // No answer, or a text that is no theaters document, is not "no theater shows the movie": the
    // list must be able to say the fetch failed.
    bool readable = false;
    const Theaters theaters = text ? TheaterBuilder::buildTheaters_forMovie(*text, uid_, &readable) : Theaters();
    if (!readable)
        return RetrievalContent::make(resultNameForMovie(uid_),
                                      Value(std::make_shared<NSErrorObject>(TheatersCommand::fetchError())));
    return RetrievalContent::make(resultNameForMovie(uid_), ThumbnailPayloads::objects(theaters));
}
