/*
 * Wraps one movie player in a full-screen controller whose root view is the player's own view. The
 * first appearance starts playback, or only loads the movie when autoplay is off. The player's
 * finish notification leads to dismissAfterPlayback, which asks the presenter for the dismissal; a
 * finish heard during the presentation is remembered in dismissWhenShown_ and acted on after
 * viewDidAppear.
 */
#include "MediaPlayer/MPMoviePlayerViewController.h"

#include <utility>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIColor.h"

OBJC_REGISTER_CLASS(MPMoviePlayerViewController, UIViewController);

MPMoviePlayerViewController::MPMoviePlayerViewController(std::shared_ptr<NSURL> url)
    : moviePlayer_(MPMoviePlayerController::initWithContentURL(std::move(url))) {
    moviePlayer_->setControlStyle(MPMovieControlStyleFullscreen);
    setModalPresentationStyle(UIModalPresentationFullScreen);
    // Filtered to this player, so another player's finish closes nothing. The block holds a raw
    // `this`, so the destructor has to remove the observer.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this,
        [this](const NSNotification&) { dismissAfterPlayback(); },
        MPMoviePlayerPlaybackDidFinishNotification, moviePlayer_.get());
}

MPMoviePlayerViewController::~MPMoviePlayerViewController() {
    // Before the stop, so that no finish posted while stopping can reach a controller being
    // destroyed.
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
    // The view can appear again, as when something presented over it closes; a movie the user
    // paused must not start again then.
    if (started_) return;
    started_ = true;
    if (moviePlayer_->shouldAutoplay()) {
        moviePlayer_->play();
    } else {
        moviePlayer_->prepareToPlay();
    }
}

void MPMoviePlayerViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Reading the flag also clears it, so one early finish gives one dismissal and a later
    // appearance gives none.
    if (!std::exchange(dismissWhenShown_, false)) return;
    // The presentation is still finishing while its controller hears it has appeared, and would
    // refuse a dismissal now: it goes on the main queue's next turn, once the presentation is over.
    std::weak_ptr<UIViewController> weak = sharedController();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        // If the controller is gone by this turn, lock() gives null and nothing happens.
        if (auto controller = std::dynamic_pointer_cast<MPMoviePlayerViewController>(weak.lock()))
            controller->dismissAfterPlayback();
    });
}

void MPMoviePlayerViewController::dismissAfterPlayback() {
    if (isBeingPresented()) {
        dismissWhenShown_ = true;
        return;
    }
    // Through the presenter: asked of this controller, a dismissal would only close what this one
    // presents (an open picker), and the player would stay.
    if (auto presenter = presentingViewController(); presenter && !isBeingDismissed())
        presenter->dismissViewControllerAnimated_completion(true, nullptr);
}

UIInterfaceOrientationMask MPMoviePlayerViewController::supportedInterfaceOrientations() const {
    return UIInterfaceOrientationMaskAll;
}

void presentMoviePlayerViewControllerAnimated(UIViewController& presenter,
                                              const std::shared_ptr<MPMoviePlayerViewController>& controller) {
    // Set again because the caller may have changed the style since construction.
    controller->setModalPresentationStyle(UIModalPresentationFullScreen);
    presenter.presentViewController_animated_completion(controller, true, nullptr);
}

void dismissMoviePlayerViewControllerAnimated(UIViewController& presenter) {
    presenter.dismissViewControllerAnimated_completion(true, nullptr);
}
