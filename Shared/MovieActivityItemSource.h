#pragma once

#include <memory>
#include <mutex>

#include "Foundation/NSObject.h"
#include "UIKit/UIActivityItemSource.h"

class Movie;

// An item source of a movie's share sheet: the movie it answers for. The sheet asks for items on
// its worker thread, so the movie is read under a lock.
class MovieActivityItemSource : public NSObject, public UIActivityItemSource {
public:
    explicit MovieActivityItemSource(std::shared_ptr<Movie> movie) : movie_(std::move(movie)) {}

    std::shared_ptr<Movie> movie() const;
    void setMovie(std::shared_ptr<Movie> movie);

private:
    mutable std::mutex movieMutex_;
    std::shared_ptr<Movie> movie_;
};
