#pragma once

#include <memory>

#include "PJPlayerController.h"

class MovieViewControllerLandscape;
class Trailer;

// The platform's trailer player: plays a context's trailer full screen (MovieViewControllerLandscape),
// presented from the root tab bar controller.
class PJPlayerController_iOS : public PJPlayerController {
public:
    // NO, showing nothing, for a context without a trailer or a trailer without video files. The
    // trailer made ready last (prerollWithContext) is presented as it is: loaded, its first frame on show.
    bool playWithContext(const std::shared_ptr<PJPlaybackContext>& context) override;
    // Loads the context's trailer paused in a player of its own, kept for a play of the same files;
    // one at a time (a later one replaces it). Nothing for a context playWithContext would refuse.
    void prerollWithContext(const std::shared_ptr<PJPlaybackContext>& context) override;
    // Drops the player made ready when it holds the context's trailer: a paused pipeline keeps its
    // decoder's frames and threads, which a page under others (reviews, showtimes) does not need.
    void cancelPrerollWithContext(const std::shared_ptr<PJPlaybackContext>& context) override;
    ~PJPlayerController_iOS() override;
    // Whether prerollWithContext loads anything: off unless MB_TRAILER_PREROLL is "1". A paused
    // pipeline holds its decoder's frames and threads while the page shows, and a tap without it
    // still shows the still and a spinner at once and its first frame well within half a second.
    static bool prerollsTrailers();
    static void setPrerollsTrailers(bool on);
    // The player made ready and not yet played (nullptr when none).
    const std::shared_ptr<MovieViewControllerLandscape>& prerolledPlayer() const { return prerolled_; }

private:
    std::shared_ptr<MovieViewControllerLandscape> makePlayer(const std::shared_ptr<Trailer>& trailer);
    void dropPrerolled();

    std::shared_ptr<MovieViewControllerLandscape> prerolled_;
};
