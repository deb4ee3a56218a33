/*
 * Builds a movie player around one trailer and ties its life to that player's notifications. Setup
 * picks the file, places the quality picker among the player's controls and registers three
 * observers: finish dismisses the controller, while load state and playback state bring back a
 * video view that a quality switch has faded out. A switch therefore starts in the picker's
 * callback and ends in one of those observers, or in a timed fallback. The delayed blocks hold the
 * controller or the player weakly, so waiting work does not keep either alive.
 */
#include "MovieViewControllerLandscape.h"

#include <deque>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"
#include "PJImageStore.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIScreen.h"
#include "UIViewController+RotationCorrection.h"
#include "Utilities/QVDevicePredicates.h"
#include "Videos.h"

OBJC_REGISTER_CLASS(MovieViewControllerLandscape, MPMoviePlayerViewController);

// Construction takes two steps because setup calls shared_from_this(), which works only once
// make_shared has handed the object to a shared_ptr. Called from the constructor it would throw.
std::shared_ptr<MovieViewControllerLandscape> MovieViewControllerLandscape::initWithVideos(
    const std::shared_ptr<Videos>& videos) {
    auto controller = std::make_shared<MovieViewControllerLandscape>(videos);
    controller->setUp();
    return controller;
}

// The base gets no URL here; setUp() chooses one after it knows whether the picker could be
// placed.
MovieViewControllerLandscape::MovieViewControllerLandscape(std::shared_ptr<Videos> videos)
    : MPMoviePlayerViewController(nullptr), videos_(std::move(videos)) {}

// The observer blocks capture a bare this, so a registration that outlived the object would call
// into freed memory.
MovieViewControllerLandscape::~MovieViewControllerLandscape() {
    // Every registration ends with the controller.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

// Must run once, after the object is owned by a shared_ptr. Without videos the URL stays null and
// no picker is made.
void MovieViewControllerLandscape::setUp() {
    const auto& player = moviePlayer();
    std::shared_ptr<NSURL> url = videos_ ? videos_->videoURLForCurrentConnectionType() : nullptr;
    // A picker needs an HD file and a tablet or retina screen; otherwise the URL for the
    // connection stands.
    if (videos_ && videos_->hdURL() && (isPad() || isRetina())) {
        hdSdPicker_ = HDSDPicker::initWithDelegate(std::dynamic_pointer_cast<HDSDPickerDelegate>(shared_from_this()));
        if (UIView* parent = findHDButtonsParentView()) {
            parent->addSubview(hdSdPicker_);
            positionHDButton();
            // The stored choice counts only inside this branch: with HD chosen but no controls
            // view found, the connection's URL is kept, as the user would have no picker to switch
            // back with.
            if (HDSDPicker::selectedValue() == 1) url = videos_->hdURL();
        }
    }
    auto center = NSNotificationCenter::defaultCenter();
    // Only this controller's own player ends it (the base's dismissal is replaced by ours).
    center->removeObserver_name_object(this, MPMoviePlayerPlaybackDidFinishNotification, player.get());
    // Comes after the removal above, which matches on observer, name and player and would
    // otherwise take this registration away as well.
    center->addObserver_selector_name_object(
        this, [this](const NSNotification&) { playbackDidFinish(); }, MPMoviePlayerPlaybackDidFinishNotification,
        player.get());
    player->setMovieSourceType(MPMovieSourceTypeFile);
    player->setContentURL(url);
    center->addObserver_selector_name_object(
        this, [this](const NSNotification&) { loadStateDidChange(); }, MPMoviePlayerLoadStateDidChangeNotification,
        player.get());
    center->addObserver_selector_name_object(
        this, [this](const NSNotification&) { playbackStateDidChange(); },
        MPMoviePlayerPlaybackStateDidChangeNotification, player.get());
}

// A still in memory is set at once; otherwise the store's answer sets it later, if the player
// still exists and an image came back.
void MovieViewControllerLandscape::showStillAtURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return;
    const std::string key = url->absoluteString();
    auto store = PJImageStore::defaultStore();
    if (UIImageRef still = store->imageInMemoryForKey(key)) {
        moviePlayer()->setPosterImage(still->CGImage());
        return;
    }
    std::weak_ptr<MPMoviePlayerController> weak = moviePlayer();
    store->asyncImageForKey_completionHandler(key, [weak](const UIImageRef& still, const std::string&) {
        if (auto player = weak.lock(); player && still) player->setPosterImage(still->CGImage());
    });
}

void MovieViewControllerLandscape::viewDidLoad() {
    moviePlayer()->setControlStyle(MPMovieControlStyleFullscreen);
    MPMoviePlayerViewController::viewDidLoad();
}

void MovieViewControllerLandscape::viewDidAppear(bool animated) {
    UIApplication::sharedApplication()->setIdleTimerDisabled(true);
    MPMoviePlayerViewController::viewDidAppear(animated);
    // Turns the window to landscape when it shows portrait.
    UIViewController_RotationCorrection::spi_forceOrientationBackToSupportedOrientation(*this);
}

// Undoes what viewDidAppear() set, so the device may sleep again, and closes the picker before the
// view goes.
void MovieViewControllerLandscape::viewWillDisappear(bool animated) {
    UIApplication::sharedApplication()->setIdleTimerDisabled(false);
    if (hdSdPicker_) hdSdPicker_->closePicker();
    MPMoviePlayerViewController::viewWillDisappear(animated);
}

// Refuses rotation while the dismissal is under way, whatever the base would answer.
bool MovieViewControllerLandscape::shouldAutorotate() const {
    return !isBeingDismissed() && MPMoviePlayerViewController::shouldAutorotate();
}

UIInterfaceOrientationMask MovieViewControllerLandscape::supportedInterfaceOrientations() const {
    return UIInterfaceOrientationMaskLandscape;
}

UIView* MovieViewControllerLandscape::findFirstDescendentOfUIView_withClassName(UIView* view,
                                                                                const std::string& className) {
    if (!view) return nullptr;
    // The queue starts with the direct subviews, so the view itself is never tested, and a shallow
    // match wins over a deeper one. The pointers are borrowed from the view tree and own nothing.
    std::deque<UIView*> work;
    for (const auto& sub : view->subviews()) work.push_back(sub.get());
    while (!work.empty()) {
        UIView* next = work.front();
        work.pop_front();
        if (next->className() == className) return next;
        for (const auto& sub : next->subviews()) work.push_back(sub.get());
    }
    return nullptr;
}

UIView* MovieViewControllerLandscape::findHDButtonsParentView() {
    return findFirstDescendentOfUIView_withClassName(view().get(), "MPVideoPlaybackOverlayView");
}

UIView* MovieViewControllerLandscape::videoView() {
    return findFirstDescendentOfUIView_withClassName(view().get(), "MPVideoView");
}

// With bounds of 320 by 568 upright, the long side is 568 and the short side 320, giving a 50 by
// 50 frame at x 434, y 270. Turned bounds of 568 by 320 give the same frame.
void MovieViewControllerLandscape::positionHDButton() {
    if (!hdSdPicker_) return;
    // Right of the middle of the bottom bar, whichever way the screen is held when it is placed.
    // From OS 8 the screen's bounds turn with the interface; before, they stay upright, so the
    // long side is always the height there.
    const CGSize size = UIScreen::mainScreen()->bounds().size;
    const bool landscape = isCendroOrLater() && isLandscape();
    const CGFloat longSide = landscape ? size.width : size.height;
    const CGFloat shortSide = landscape ? size.height : size.width;
    hdSdPicker_->setFrame(CGRectMake(longSide * 0.5 + 150, shortSide - 50, 50, 50));
}

void MovieViewControllerLandscape::hdSdPicker_valueSelected(HDSDPicker*, int value) {
    if (!videos_ || (value != 0 && value != 1)) return;
    const std::shared_ptr<NSURL> url = value == 1 ? videos_->hdURL() : videos_->videoURLForCurrentConnectionType();
    const auto& player = moviePlayer();
    const auto& playing = player->contentURL();
    // Choosing the file that is already loaded ends here, so the video neither pauses nor fades.
    if (!url || (playing && playing->isEqualToURL(*url))) return;
    // Pausing first holds the position still during the fade, so the time read afterwards is the
    // one the user left.
    player->pause();
    std::weak_ptr<MovieViewControllerLandscape> weak =
        std::static_pointer_cast<MovieViewControllerLandscape>(shared_from_this());
    auto change = [weak, url] {
        auto self = weak.lock();
        if (!self) return;
        const auto& p = self->moviePlayer();
        // Read before the new URL is set, since the time belongs to the file being replaced.
        const double at = p->currentPlaybackTime();
        p->setContentURL(url);
        p->prepareToPlay();
        p->setInitialPlaybackTime(at);
    };
    // With a video view the switch waits for the 0.25 second fade to complete; without one there
    // is nothing to fade and it happens at once.
    if (UIView* video = videoView()) {
        UIView::animateWithDuration_delay_options_animations_completion(
            0.25, 0, UIViewAnimationOptionCurveEaseIn, [video] { video->setAlpha(0); }, [change](bool) { change(); });
    } else {
        change();
    }
}

void MovieViewControllerLandscape::unhideVideoViewIfHidden(double delay) {
    UIView* video = videoView();
    // Several triggers may call this for one switch; once the alpha is back at 1 the later ones do
    // nothing.
    if (!video || video->alpha() >= 1) return;
    UIView::animateWithDuration_delay_options_animations_completion(
        0.25, delay, UIViewAnimationOptionCurveEaseOut, [video] { video->setAlpha(1); }, nullptr);
}

void MovieViewControllerLandscape::loadStateDidChange() {
    const auto& player = moviePlayer();
    const MPMovieLoadState state = player->loadState();
    // The state is a set of flags, so one notification can pass both this test and the one for
    // playing through.
    if (state & MPMovieLoadStatePlayable) {
        // Clears the start position that a quality switch left behind, so it does not carry over
        // to a later load.
        player->setInitialPlaybackTime(0);
        // A late safety net: the video comes back even when the player never says it plays through.
        // Held weakly, so a player sent away is not kept for the wait.
        std::weak_ptr<MovieViewControllerLandscape> weak =
            std::static_pointer_cast<MovieViewControllerLandscape>(shared_from_this());
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(7 * NSEC_PER_SEC)),
                       dispatch_get_main_queue(), [weak] {
                           if (auto self = weak.lock()) self->unhideVideoViewIfHidden(0.25);
                       });
    }
    if (state & MPMovieLoadStatePlaythroughOK) unhideVideoViewIfHidden(0.25);
}

// A second way back for a faded video, for when playback resumes before the load state reports
// that it can play through.
void MovieViewControllerLandscape::playbackStateDidChange() {
    if (moviePlayer()->playbackState() & 1) unhideVideoViewIfHidden(0.25);
}

void MovieViewControllerLandscape::playbackDidFinish() {
    // Removed before dismissing, so a further finish notification cannot start a second dismissal.
    NSNotificationCenter::defaultCenter()->removeObserver_name_object(this, MPMoviePlayerPlaybackDidFinishNotification,
                                                                      moviePlayer().get());
    dismissAfterPlayback();
}
