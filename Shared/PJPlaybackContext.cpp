/*
 * Pairs a movie with a trailer for playback; the latest trailer is looked up when the context is
 * made, and a null movie gives no trailer.
 */
#include "PJPlaybackContext.h"

#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "Trailer.h"

OBJC_REGISTER_CLASS(PJPlaybackContext, NSObject);

PJPlaybackContext::PJPlaybackContext(std::shared_ptr<Movie> movie, std::shared_ptr<Trailer> trailer)
    : movie_(std::move(movie)), trailer_(std::move(trailer)) {}

std::shared_ptr<PJPlaybackContext> PJPlaybackContext::initWithMovie(const std::shared_ptr<Movie>& movie) {
    return initWithMovie_trailer(movie, movie ? movie->getLatestTrailer() : nullptr);
}
