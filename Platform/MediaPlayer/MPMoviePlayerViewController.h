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
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override { return true; }

private:
    std::shared_ptr<MPMoviePlayerController> moviePlayer_;
    bool started_ = false;
};

// Presents a movie player's controller full screen from `presenter`, sliding up (animated) or at once;
// dismissMoviePlayerViewControllerAnimated sends away what the presenter presents.
void presentMoviePlayerViewControllerAnimated(UIViewController& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& controller);
void dismissMoviePlayerViewControllerAnimated(UIViewController& presenter);
