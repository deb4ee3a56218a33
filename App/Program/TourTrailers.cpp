#include "Program/TourTrailers.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "AppDelegate_Shared.h"
#include "Foundation/NSNotificationCenter.h"
#include "HDSDPicker.h"
#include "Hosts/HeadlessHost.h"
#include "MediaPlayer/MPMoviePlayerController.h"
#include "MediaPlayer/MPVideoPlaybackOverlayView.h"
#include "Movie.h"
#include "MovieViewControllerLandscape.h"
#include "PJPlayerController.h"
#include "Program/Tour.h"
#include "UIKit/UIWindow.h"

namespace {

// The content host's first movie: every movie there has a trailer with an HD file.
constexpr const char* kTourTrailerUid = "20001";
constexpr double kTourPausedAt = 3;

std::shared_ptr<UIViewController> tourRoot(AppDelegate_Shared& delegate) {
    return std::dynamic_pointer_cast<UIViewController>(delegate.rootController());
}

// Plays the movie's latest trailer and holds it paused at 3 seconds with its controls showing.
std::shared_ptr<MovieViewControllerLandscape> pausedTrailer(AppDelegate_Shared& delegate, HeadlessHost& host,
                                                            std::string* error) {
    // The tour makes pictures, not sound.
    MPMoviePlayerController::setUsesFakeAudioSink(true);
    const auto movie = Tour::fetchMovie(host, kTourTrailerUid);
    std::shared_ptr<MovieViewControllerLandscape> player;
    const auto movieOf = [&] { return player->moviePlayer(); };
    // A pipeline that fails while starting (seen on a machine loaded far past its cores) ends the
    // player at once: the tour stops waiting on it and plays the trailer once more before giving up.
    constexpr int kAttempts = 2;
    for (int attempt = 1;; ++attempt) {
        if (!movie || !PJPlayerController::sharedInstance()->playLatestTrailerForMovie(movie)) {
            *error = "the trailer of movie " + std::string(kTourTrailerUid) + " did not play";
            return nullptr;
        }
        auto root = tourRoot(delegate);
        player = std::dynamic_pointer_cast<MovieViewControllerLandscape>(root ? root->presentedViewController() : nullptr);
        if (!player) {
            *error = "the trailer player did not open";
            return nullptr;
        }
        std::string failure;
        bool failed = false;
        const auto moviePlayer = movieOf();
        const auto center = NSNotificationCenter::defaultCenter();
        const int token = 0;
        center->addObserver_selector_name_object(
            &token,
            [&](const NSNotification& n) {
                if (n.userInfo()[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].integerValue() != MPMovieFinishReasonPlaybackError)
                    return;
                failed = true;
                failure = n.userInfo()[MPMoviePlayerPlaybackDidFinishErrorUserInfoKey].stringValue();
            },
            MPMoviePlayerPlaybackDidFinishNotification, moviePlayer.get());
        const bool playing = Tour::waitUntil(
            host, [&] { return failed || moviePlayer->playbackState() == MPMoviePlaybackStatePlaying; }, 120);
        center->removeObserver(&token);
        if (playing && !failed) break;
        if (!failed || attempt == kAttempts) {
            *error = "the trailer player did not start" + (failure.empty() ? std::string() : ": " + failure);
            return nullptr;
        }
        std::fprintf(stderr, "tour: the trailer player failed (%s); playing it again\n", failure.c_str());
        // The failed player may be leaving on its own already: play again only once it has gone, or
        // the new player is refused and the wait above would watch the failed one.
        if (auto presenting = tourRoot(delegate); presenting && presenting->presentedViewController() == player)
            presenting->dismissViewControllerAnimated_completion(false);
        const bool gone = Tour::waitUntil(host, [&] {
            auto presenting = tourRoot(delegate);
            return !presenting || !presenting->presentedViewController();
        }, 15);
        if (!gone) {
            *error = "the failed trailer player did not close: " + failure;
            return nullptr;
        }
    }
    movieOf()->pause();
    movieOf()->setCurrentPlaybackTime(kTourPausedAt);
    // A frame decoded before the seek can still be on its way to the screen after it: wait for the
    // one taken at the paused time, or the picture shows the trailer's start under a 0:03 scrubber.
    if (!Tour::waitUntil(host, [&] {
            return std::fabs(movieOf()->currentPlaybackTime() - kTourPausedAt) < 0.05 &&
                   std::fabs(movieOf()->shownFrameTime() - kTourPausedAt) < 0.1;
        }, 30)) {
        *error = "the trailer did not stop at 3 seconds";
        return nullptr;
    }
    movieOf()->overlayView()->show();
    host.settle();
    return player;
}

Tour::Stop trailerStop(bool choosing) {
    return {choosing ? "quality" : "paused",
            [choosing](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto player = pausedTrailer(delegate, host, error);
                if (!player) return {};
                if (choosing) {
                    if (!player->hdSdPicker()) {
                        *error = "the trailer player has no HD/SD picker";
                        return {};
                    }
                    player->hdSdPicker()->hdButtonClicked();
                    host.settle();
                }
                return player->className();
            },
            [](AppDelegate_Shared& delegate) {
                if (auto root = tourRoot(delegate)) {
                    if (auto player = std::dynamic_pointer_cast<MovieViewControllerLandscape>(root->presentedViewController())) {
                        if (player->hdSdPicker()) player->hdSdPicker()->closePicker();
                        if (player->presentedViewController()) player->dismissViewControllerAnimated_completion(false);
                        root->dismissViewControllerAnimated_completion(false);
                    }
                }
                if (UIWindow* window = UIWindow::keyWindow()) window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0);
                Tour::featuredNavigation(delegate);
            }};
}

}  // namespace

std::vector<Tour::Stop> trailerTourStops() { return {trailerStop(false), trailerStop(true)}; }
