#pragma once

#include <memory>

#include "Foundation/NSObject.h"

class Movie;
class Trailer;

// What a play request asks for: a movie and the trailer of it to play (none when it has none).
class PJPlaybackContext : public NSObject {
public:
    PJPlaybackContext(std::shared_ptr<Movie> movie, std::shared_ptr<Trailer> trailer);
    // initWithMovie: the movie's latest trailer.
    static std::shared_ptr<PJPlaybackContext> initWithMovie(const std::shared_ptr<Movie>& movie);
    // initWithMovie:trailer:
    static std::shared_ptr<PJPlaybackContext> initWithMovie_trailer(std::shared_ptr<Movie> movie,
                                                                    std::shared_ptr<Trailer> trailer) {
        return std::make_shared<PJPlaybackContext>(std::move(movie), std::move(trailer));
    }

    const std::shared_ptr<Movie>& movie() const { return movie_; }
    const std::shared_ptr<Trailer>& trailer() const { return trailer_; }

private:
    std::shared_ptr<Movie> movie_;
    std::shared_ptr<Trailer> trailer_;
};
