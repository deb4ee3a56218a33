/*
 * Provides the shared player and turns calls about movies and trailers into contexts, passed on to
 * playWithContext and its preroll counterparts. The versions here play nothing: playing reports
 * false, and prerolling and cancelling have no effect.
 */
#include "PJPlayerController.h"

#include <mutex>

#include "ObjC/ObjCClass.h"
#include "PJPlaybackContext.h"

OBJC_REGISTER_CLASS(PJPlayerController, NSObject);

namespace {

// Guards both the creation and the swapping of the shared instance.
std::mutex sharedMutex;
std::shared_ptr<PJPlayerController>& shared() {
    static auto& instance = *new std::shared_ptr<PJPlayerController>();
    return instance;
}

}  // namespace

const ObjCClass* PJPlayerController::classForCurrentPlatform() {
    // Looked up by name, so this code needs no link to the platform class and falls back to the
    // base when it is not registered.
    if (const ObjCClass* platform = NSClassFromString("PJPlayerController_iOS")) return platform;
    return OBJC_CLASS(PJPlayerController);
}

std::shared_ptr<PJPlayerController> PJPlayerController::sharedInstance() {
    std::lock_guard lock(sharedMutex);
    auto& instance = shared();
    if (!instance) {
        instance = std::dynamic_pointer_cast<PJPlayerController>(classForCurrentPlatform()->make());
        // Also covers a platform object that is not a PJPlayerController.
        if (!instance) instance = std::make_shared<PJPlayerController>();
    }
    return instance;
}

std::shared_ptr<PJPlayerController> PJPlayerController::setSharedInstanceForTesting(std::shared_ptr<PJPlayerController> player) {
    std::lock_guard lock(sharedMutex);
    // The previous player goes back to the caller, who can restore it later; after setting null,
    // the next sharedInstance call creates a new one.
    std::swap(shared(), player);
    return player;
}

bool PJPlayerController::playLatestTrailerForMovie(const std::shared_ptr<Movie>& movie) {
    // A null movie still goes through, as a context without movie or trailer, whereas the preroll
    // calls skip it.
    return playWithContext(PJPlaybackContext::initWithMovie(movie));
}

bool PJPlayerController::playTailer_movie(const std::shared_ptr<Trailer>& trailer, const std::shared_ptr<Movie>& movie) {
    return playWithContext(PJPlaybackContext::initWithMovie_trailer(movie, trailer));
}

bool PJPlayerController::playWithContext(const std::shared_ptr<PJPlaybackContext>&) { return false; }

void PJPlayerController::prerollLatestTrailerForMovie(const std::shared_ptr<Movie>& movie) {
    if (movie) prerollWithContext(PJPlaybackContext::initWithMovie(movie));
}

void PJPlayerController::prerollWithContext(const std::shared_ptr<PJPlaybackContext>&) {}

void PJPlayerController::cancelPrerollForMovie(const std::shared_ptr<Movie>& movie) {
    // This is a new context, not the one given to the preroll, so matching the two has to go by
    // movie and trailer rather than by pointer.
    if (movie) cancelPrerollWithContext(PJPlaybackContext::initWithMovie(movie));
}

void PJPlayerController::cancelPrerollWithContext(const std::shared_ptr<PJPlaybackContext>&) {}
