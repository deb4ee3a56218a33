#pragma once

#include <memory>

class Movie;
class UIActivityViewController;

// Sharing a movie. For now the sheet offers the movie's title and its web link, and no share image is
// fetched ahead.
class ShareUtil {
public:
    ShareUtil() = delete;
    // A share sheet for the movie: its title, then its share link when it has one.
    static std::shared_ptr<UIActivityViewController> createActivityViewControllerWithMovie(const std::shared_ptr<Movie>& movie);
    // Fetches the movie's share image ahead of a share (nothing yet: the sheet carries no image).
    static void loadShareImageForMovieAfterDelay(const std::shared_ptr<Movie>& movie);
};
