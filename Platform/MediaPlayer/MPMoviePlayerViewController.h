#pragma once

#include <memory>

#include "Foundation/NSURL.h"
#include "MediaPlayer/MPMoviePlayerController.h"
#include "UIKit/UIViewController.h"

// A full-screen controller around a movie player: its view is the player's view, it starts playing
// when it appears, and it dismisses itself when its player finishes (subclasses may take over that
// by removing the controller as observer of the finish notification from its player). Main thread only.
class MPMoviePlayerViewController : public UIViewController {
public:
    explicit MPMoviePlayerViewController(std::shared_ptr<NSURL> url = nullptr);
    ~MPMoviePlayerViewController() override;

    const std::shared_ptr<MPMoviePlayerController>& moviePlayer() const { return moviePlayer_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override { return true; }

protected:
    // Sends the controller away once its player has finished, with whatever it presents. A player
    // can finish while the controller is still sliding in (a stream that fails as it starts), when
    // no dismissal is accepted: the controller then leaves as soon as it has appeared.
    void dismissAfterPlayback();

private:
    std::shared_ptr<MPMoviePlayerController> moviePlayer_;
    bool started_ = false;
    bool dismissWhenShown_ = false;
};

// Presents a movie player's controller full screen from `presenter`, sliding up (animated) or at once;
// dismissMoviePlayerViewControllerAnimated sends away what the presenter presents.
void presentMoviePlayerViewControllerAnimated(UIViewController& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& controller);
void dismissMoviePlayerViewControllerAnimated(UIViewController& presenter);
