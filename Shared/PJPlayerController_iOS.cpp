/*
 * Presents trailers full screen and can keep one player loaded ahead of a tap. A preroll request
 * fills the single slot prerolled_; a play request takes that player over when its file URLs
 * match, and builds a new one otherwise. Playing, cancelling the same trailer or a finish
 * notification from the waiting player empties the slot. The slot and the observer on its movie
 * player are set up and dropped together.
 */
#include "PJPlayerController_iOS.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "AppDelegate_Shared.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "MovieViewControllerLandscape.h"
#include "ObjC/ObjCClass.h"
#include "PJPlaybackContext.h"
#include "Trailer.h"
#include "UITabBarProtocol.h"
#include "Videos.h"

OBJC_REGISTER_CLASS(PJPlayerController_iOS, PJPlayerController);

namespace {

std::atomic<int>& prerollSetting() {
    static std::atomic<int> setting{-1};  // -1: not read from the environment yet
    return setting;
}

bool sameURL(const std::shared_ptr<NSURL>& a, const std::shared_ptr<NSURL>& b) {
    // Two missing URLs count as equal, a missing one against a present one does not.
    return a == b || (a && b && a->isEqualToURL(*b));
}

// Two trailers' files are the same when every file that could be chosen is.
bool sameVideos(const Videos& a, const Videos& b) {
    return sameURL(a.hdURL(), b.hdURL()) && sameURL(a.sdURL(), b.sdURL()) && sameURL(a.lowURL(), b.lowURL()) &&
           sameURL(a.wifiURL(), b.wifiURL()) && sameURL(a.otaURL(), b.otaURL());
}

}  // namespace

// The observer block holds a raw this, so its registration must not outlive the controller.
PJPlayerController_iOS::~PJPlayerController_iOS() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

bool PJPlayerController_iOS::prerollsTrailers() {
    int setting = prerollSetting();
    // The environment is read at most until a value is stored, so an earlier setPrerollsTrailers
    // call wins over it. Only the exact text "1" gives 1; unset or "true" gives 0.
    if (setting < 0) {
        const char* text = std::getenv("MB_TRAILER_PREROLL");
        setting = text && std::strcmp(text, "1") == 0 ? 1 : 0;
        prerollSetting() = setting;
    }
    return setting == 1;
}

void PJPlayerController_iOS::setPrerollsTrailers(bool on) { prerollSetting() = on ? 1 : 0; }

void PJPlayerController_iOS::dropPrerolled() {
    if (!prerolled_) return;
    // Must come before the reset: the registration is found by the movie player's pointer, which
    // is reached through prerolled_.
    NSNotificationCenter::defaultCenter()->removeObserver_name_object(this, MPMoviePlayerPlaybackDidFinishNotification,
                                                                      prerolled_->moviePlayer().get());
    prerolled_.reset();
}

// The trailer must not be null; callers have already checked it and its videos.
std::shared_ptr<MovieViewControllerLandscape> PJPlayerController_iOS::makePlayer(const std::shared_ptr<Trailer>& trailer) {
    auto player = MovieViewControllerLandscape::initWithVideos(trailer->videos());
    player->moviePlayer()->setAllowsAirPlay(true);
    player->showStillAtURL(trailer->imageLink());
    return player;
}

bool PJPlayerController_iOS::playWithContext(const std::shared_ptr<PJPlaybackContext>& context) {
    const auto& trailer = context ? context->trailer() : nullptr;
    const auto videos = trailer ? trailer->videos() : nullptr;
    if (!videos) return false;
    auto delegate = AppDelegate_Shared::sharedDelegate();
    auto root = delegate ? std::dynamic_pointer_cast<UIViewController>(delegate->rootController()) : nullptr;
    // Leaving here keeps a prerolled player in its slot for a later try.
    if (!root) return false;
    std::shared_ptr<MovieViewControllerLandscape> player;
    if (prerolled_ && prerolled_->videos() && sameVideos(*prerolled_->videos(), *videos)) {
        player = prerolled_;
        // Loaded paused: it plays as soon as it shows.
        player->moviePlayer()->setShouldAutoplay(true);
    } else {
        player = makePlayer(trailer);
    }
    // The local player keeps a taken-over one alive. Its preroll observer goes, and a player
    // waiting for a different trailer is released too.
    dropPrerolled();
    presentMoviePlayerViewControllerAnimated(*root, player);
    return true;
}

void PJPlayerController_iOS::cancelPrerollWithContext(const std::shared_ptr<PJPlaybackContext>& context) {
    const auto& trailer = context ? context->trailer() : nullptr;
    const auto videos = trailer ? trailer->videos() : nullptr;
    // The comparison keeps a late cancel for one trailer from dropping the player made ready for
    // another.
    if (videos && prerolled_ && prerolled_->videos() && sameVideos(*prerolled_->videos(), *videos)) dropPrerolled();
}

void PJPlayerController_iOS::prerollWithContext(const std::shared_ptr<PJPlaybackContext>& context) {
    const auto& trailer = context ? context->trailer() : nullptr;
    const auto videos = trailer ? trailer->videos() : nullptr;
    if (!videos || !prerollsTrailers()) return;
    if (prerolled_ && prerolled_->videos() && sameVideos(*prerolled_->videos(), *videos)) return;
    dropPrerolled();
    prerolled_ = makePlayer(trailer);
    const auto& moviePlayer = prerolled_->moviePlayer();
    // A file that failed to load is no use to a tap (which then loads it afresh in a player of its own).
    // Dropped on the next turn: the player is still posting its news.
    std::weak_ptr<MovieViewControllerLandscape> weak = prerolled_;
    // Registered before prepareToPlay, so a failure during loading is not missed.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this,
        [this, weak](const NSNotification&) {
            // The block holds the controller strongly until it runs, but the player only weakly.
            dispatch_async(dispatch_get_main_queue(), [weak, self = std::static_pointer_cast<PJPlayerController_iOS>(shared_from_this())] {
                auto failed = weak.lock();
                // By this turn the slot may have been emptied or refilled; only the player that
                // posted is dropped.
                if (failed && self->prerolled_ == failed) self->dropPrerolled();
            });
        },
        MPMoviePlayerPlaybackDidFinishNotification, moviePlayer.get());
    // Loads paused, up to its first frame, and waits there for the tap.
    moviePlayer->setShouldAutoplay(false);
    moviePlayer->prepareToPlay();
}
