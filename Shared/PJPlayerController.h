#pragma once

#include <memory>

#include "Foundation/NSObject.h"

class Movie;
class ObjCClass;
class PJPlaybackContext;
class Trailer;

// Where every play-trailer gesture ends: one process-wide controller that wraps a request in a
// playback context and plays it. This base plays nothing (every request answers NO); the platform's
// player is a subclass registered as "PJPlayerController_iOS", which the shared instance becomes
// once it exists. Main thread only.
class PJPlayerController : public NSObject {
public:
    // Made once, on first use, as an instance of classForCurrentPlatform().
    static std::shared_ptr<PJPlayerController> sharedInstance();
    // "PJPlayerController_iOS" when that class is registered, else this base.
    static const ObjCClass* classForCurrentPlatform();

    // Plays the movie's latest trailer.
    bool playLatestTrailerForMovie(const std::shared_ptr<Movie>& movie);
    // Plays the given trailer of the movie.
    bool playTailer_movie(const std::shared_ptr<Trailer>& trailer, const std::shared_ptr<Movie>& movie);
    // Answers whether playback started. The base answers NO and does nothing.
    virtual bool playWithContext(const std::shared_ptr<PJPlaybackContext>& context);
    // Gets the movie's latest trailer ready while its page shows, so that a tap on it plays at once.
    void prerollLatestTrailerForMovie(const std::shared_ptr<Movie>& movie);
    // The base does nothing.
    virtual void prerollWithContext(const std::shared_ptr<PJPlaybackContext>& context);
    // Lets go of what prerollLatestTrailerForMovie got ready for the movie (its page went away).
    void cancelPrerollForMovie(const std::shared_ptr<Movie>& movie);
    // The base does nothing.
    virtual void cancelPrerollWithContext(const std::shared_ptr<PJPlaybackContext>& context);

    // Tests put a recording player in the shared instance's place; answers the one it replaced.
    static std::shared_ptr<PJPlayerController> setSharedInstanceForTesting(std::shared_ptr<PJPlayerController> player);
};
