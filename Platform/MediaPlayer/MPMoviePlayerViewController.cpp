#include "MediaPlayer/MPMoviePlayerViewController.h"

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIColor.h"

OBJC_REGISTER_CLASS(MPMoviePlayerViewController, UIViewController);

MPMoviePlayerViewController::MPMoviePlayerViewController(std::shared_ptr<NSURL> url)
    : moviePlayer_(MPMoviePlayerController::initWithContentURL(std::move(url))) {
    moviePlayer_->setControlStyle(MPMovieControlStyleFullscreen);
    setModalPresentationStyle(UIModalPresentationFullScreen);
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this,
        [this](const NSNotification&) {
            if (presentingViewController()) dismissViewControllerAnimated_completion(true, nullptr);
        },
        MPMoviePlayerPlaybackDidFinishNotification, moviePlayer_.get());
}

MPMoviePlayerViewController::~MPMoviePlayerViewController() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    moviePlayer_->stop();
}

void MPMoviePlayerViewController::loadView() {
    const auto& playerView = moviePlayer_->view();
    playerView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(playerView);
}

void MPMoviePlayerViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (started_) return;
    started_ = true;
    if (moviePlayer_->shouldAutoplay()) {
        moviePlayer_->play();
    } else {
        moviePlayer_->prepareToPlay();
    }
}

UIInterfaceOrientationMask MPMoviePlayerViewController::supportedInterfaceOrientations() const {
    return UIInterfaceOrientationMaskAll;
}

void presentMoviePlayerViewControllerAnimated(UIViewController& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& controller) {
    controller->setModalPresentationStyle(UIModalPresentationFullScreen);
    presenter.presentViewController_animated_completion(controller, true, nullptr);
}

void dismissMoviePlayerViewControllerAnimated(UIViewController& presenter) {
    presenter.dismissViewControllerAnimated_completion(true, nullptr);
}
