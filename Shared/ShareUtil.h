#pragma once

#include <memory>

#include "ShareUtilActivityViewController.h"
#include "UIKit/UIImage.h"

class Movie;
class NSURL;

// Sharing a movie through the share sheet: the sheet with the movie's item sources and favourites
// activity, and the share image (the movie's poster) fetched into the application's image store
// ahead of the share, so the sheet can hand it over without keeping the user waiting.
//
// The image download is the application's bounded image download: http(s) only, with a time-out
// and a size cap. Failures are silent: the sheet then shares without an image.
class ShareUtil {
public:
    ShareUtil() = delete;

    // The poster size used as share image.
    static constexpr int kShareImagePosterSize = 3;
    // How long after a movie page has loaded its share image is fetched.
    static constexpr double kShareImagePrefetchDelaySeconds = 5;
    // How long an item source waits for the share image before it shares without one.
    static constexpr double kShareImageWaitSeconds = 5;

    // The sheet for the movie, made on the main thread: the text, image, copy-link and AirDrop item
    // sources, the favourites activity that fits the movie now (remove for a favourite, else add), the
    // mail subject ("EmailSubjectFormat" with the title) and the activities never offered (print,
    // assign to contact, reading list, Flickr, Vimeo, save to camera roll). Building it starts the
    // share image's download when the store does not have it yet.
    static std::shared_ptr<ShareUtilActivityViewController> createActivityViewControllerWithMovie(
        const std::shared_ptr<Movie>& movie);

    // Fetches the share image on the main queue `delaySeconds` later (the movie is kept until then).
    static void loadShareImageForMovieAfterDelay(const std::shared_ptr<Movie>& movie,
                                                 double delaySeconds = kShareImagePrefetchDelaySeconds);
    // Unless the image store has it, downloads the share image on the default-priority global queue
    // and stores it under the URL's absolute string. Any thread. One download per image at a time.
    static void loadShareImageForMovieImmediately(const std::shared_ptr<Movie>& movie);
    // Whether the movie's share image is being downloaded now (tests wait for downloads to end).
    static bool isLoadingShareImageForMovie(const std::shared_ptr<Movie>& movie);
    // The movie's poster of the share image size, or nullptr (no movie, no posters).
    static std::shared_ptr<NSURL> shareImageUrlForMovie(const std::shared_ptr<Movie>& movie);
    // The share image from the image store. Off the main thread it waits up to `waitSeconds` for
    // the image to arrive; on the main thread it only looks (the user interface never waits for it).
    // nullptr without a poster URL or when nothing came in time.
    static UIImageRef shareImageForMovie(const std::shared_ptr<Movie>& movie,
                                         double waitSeconds = kShareImageWaitSeconds);
};
