/*
 * Guards the movie with one mutex; the getter returns its own shared_ptr, so a reader keeps its
 * movie when setMovie replaces it.
 */
#include "MovieActivityItemSource.h"

#include "Movie.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MovieActivityItemSource, NSObject);

std::shared_ptr<Movie> MovieActivityItemSource::movie() const {
    std::lock_guard lock(movieMutex_);
    return movie_;
}

void MovieActivityItemSource::setMovie(std::shared_ptr<Movie> movie) {
    std::lock_guard lock(movieMutex_);
    movie_ = std::move(movie);
}
