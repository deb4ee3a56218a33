#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MediaPlayer/MPDetailSlider.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "UIKit/UIView.h"

class MPAVItem;
class MPAudioAndSubtitlesController;
class MPVolumeSlider;
class QVAVPlayer;
class QVKnockoutButton;
class QVPlayerItem;
class QVVideoPlaybackOverlayView;
class UIActivityIndicatorView;
class UILabel;
class UINavigationBar;
class UIStatusBar;
class _UIBackdropView;

// What the user did with the overlay, as told to its delegate (begin, then end or cancel).
enum QVVideoOverlayUserEvent : uint32_t {
    QVVideoOverlayUserEventControl = 0,           // any observed control, from touch down to touch up
    QVVideoOverlayUserEventAlternateTracks = 1,   // the audio-and-subtitles list, while it is shown
    QVVideoOverlayUserEventRightButton = 2,
    QVVideoOverlayUserEventFullscreen = 4,        // the full-screen or the picture-in-picture button
    QVVideoOverlayUserEventPlayPause = 8,
    QVVideoOverlayUserEventLeftButton = 16,
    QVVideoOverlayUserEventJumpBack = 32,         // the left button jumped back 30 s (ends in place of 16)
    QVVideoOverlayUserEventScale = 128,
    QVVideoOverlayUserEventScrub = 256,
};

// The overlay's owner; every call is optional. The two interpret calls answer nothing (nullopt) to
// leave times as they are.
class QVVideoOverlayDelegate {
public:
    virtual ~QVVideoOverlayDelegate() = default;
    virtual void overlayTappedBackButton(QVVideoPlaybackOverlayView&) {}
    virtual void overlayDidBeginScrubbing(QVVideoPlaybackOverlayView&) {}
    virtual void overlayDidEndScrubbing(QVVideoPlaybackOverlayView&) {}
    virtual void overlayTappedScaleModeButton(QVVideoPlaybackOverlayView&) {}
    virtual void overlayDidDismissAlternateTracksPopover(QVVideoPlaybackOverlayView&) {}
    virtual void overlayTappedFullscreenButton(QVVideoPlaybackOverlayView&) {}
    virtual void overlayTappedPictureInPictureButton(QVVideoPlaybackOverlayView&) {}
    virtual void overlay_didBeginUserEvent(QVVideoPlaybackOverlayView&, uint32_t) {}
    virtual void overlay_didCancelUserEvent(QVVideoPlaybackOverlayView&, uint32_t) {}
    virtual void overlay_didEndUserEvent(QVVideoPlaybackOverlayView&, uint32_t) {}
    virtual std::optional<double> overlay_interpretCurrentTime(QVVideoPlaybackOverlayView&, double) { return std::nullopt; }
    virtual std::optional<double> overlay_interpretDuration(QVVideoPlaybackOverlayView&, double) { return std::nullopt; }
    virtual bool overlayShouldAcceptSkipForwardEvent(QVVideoPlaybackOverlayView&) { return true; }
    virtual bool overlayShouldAcceptSkipBackwardEvent(QVVideoPlaybackOverlayView&) { return true; }
};

// What any video overlay offers its owner.
class QVVideoOverlay {
public:
    virtual ~QVVideoOverlay() = default;
    virtual bool updateTimeBasedValues() = 0;
    virtual void startTicking() = 0;
    virtual void stopTicking() = 0;
    virtual void setDesiredParts_animate(uint64_t parts, bool animate) = 0;
    virtual void setVisibleParts_animate(uint64_t parts, bool animate) = 0;
    virtual void showAlternateTracks() = 0;
    virtual void hideAlternateTracks() = 0;
    virtual UINavigationBar* navigationBar() const = 0;
};

// The transport controls over a playing video. Style 1 (inline): one frosted bottom bar with
// play/pause, the position bar and a full-screen button. Style 2 (full screen): a frosted top bar
// (status bar, Done, the position bar, scale and exit-full-screen buttons; while scrubbing it grows to
// show how to scrub finer) and a bottom bar with rewind, play/pause and fast-forward, the volume, and
// the audio-and-subtitles and picture-in-picture buttons; on a phone held upright the bottom bar has
// two rows. It follows one engine through its notifications, drives it when
// `automaticallyHandleTransportControls` is on, and tells its delegate of every user event. Touches
// outside the bars fall through to the video. Make one with make(). Main thread only.
class QVVideoPlaybackOverlayView : public UIView,
                                   public QVVideoOverlay,
                                   public MPDetailSliderDelegate,
                                   public UIPopoverPresentationControllerDelegate {
public:
    static constexpr double kHideDuration = 0.2;
    static constexpr double kTickRestartDelay = 1.5;
    static constexpr double kHoldToSeekDelay = 0.5;
    static constexpr CGFloat kMinimumScrubberWidth = 150;
    static constexpr double kJumpBackSeconds = 30;

    // Style 0 counts as 2. A subclass is made the same way (make<Subclass>(...)).
    template <class Overlay = QVVideoPlaybackOverlayView>
    static std::shared_ptr<Overlay> make(CGRect frame, int style = 2) {
        auto overlay = std::make_shared<Overlay>(frame);
        overlay->setStyle(style == 0 ? 2 : style);
        return overlay;
    }
    explicit QVVideoPlaybackOverlayView(CGRect frame);
    ~QVVideoPlaybackOverlayView() override;

    // --- State ---
    int style() const { return style_; }
    // Builds the view tree of a style (setting the current one again does nothing).
    void setStyle(int style);
    const std::shared_ptr<QVAVPlayer>& player() const { return player_; }
    void setPlayer(const std::shared_ptr<QVAVPlayer>& player);
    const std::shared_ptr<QVPlayerItem>& item() const { return item_; }
    void setItem(std::shared_ptr<QVPlayerItem> item) { item_ = std::move(item); }
    std::shared_ptr<QVVideoOverlayDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<QVVideoOverlayDelegate>& delegate) { delegate_ = delegate; }
    bool automaticallyHandleTransportControls() const { return automaticallyHandleTransportControls_; }
    void setAutomaticallyHandleTransportControls(bool handle) { automaticallyHandleTransportControls_ = handle; }
    bool allowsExitFromFullscreen() const { return allowsExitFromFullscreen_; }
    void setAllowsExitFromFullscreen(bool allows);
    bool allowsPictureInPicture() const { return allowsPictureInPicture_; }
    void setAllowsPictureInPicture(bool allows);
    bool allowsScrubbing() const;
    void setAllowsScrubbing(bool allows);
    bool allowsDetailScrubbing() const;
    void setAllowsDetailScrubbing(bool allows);
    bool allowsWirelessPlayback() const { return allowsWirelessPlayback_; }
    void setAllowsWirelessPlayback(bool allows) { allowsWirelessPlayback_ = allows; }
    bool navigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden) { navigationBarHidden_ = hidden; }
    uint64_t disabledParts() const { return disabledParts_; }
    void setDisabledParts(uint64_t parts) { disabledParts_ = parts; }
    uint64_t desiredParts() const { return desiredParts_; }
    void setDesiredParts(uint64_t parts) { desiredParts_ = parts; }
    uint64_t visibleParts() const { return visibleParts_; }
    void setVisibleParts(uint64_t parts) { visibleParts_ = parts; }
    bool isTicking() const { return ticking_; }
    // The owner's own buttons, after the overlay's at the end of the full-screen bottom bar.
    const std::vector<std::shared_ptr<UIView>>& accessoryButtons() const { return accessoryButtons_; }
    void setAccessoryButtons(std::vector<std::shared_ptr<UIView>> buttons);
    CGFloat bottomBarHeight() const;

    // --- QVVideoOverlay ---
    bool updateTimeBasedValues() override;
    void startTicking() override;
    void stopTicking() override;
    void setDesiredParts_animate(uint64_t, bool) override {}
    void setVisibleParts_animate(uint64_t, bool) override {}
    void showAlternateTracks() override {}
    void hideAlternateTracks() override {}
    UINavigationBar* navigationBar() const override { return nullptr; }

    // --- Showing and hiding ---
    void setHidden(bool hidden) override;
    void setHidden_animated(bool hidden, bool animated, std::function<void()> completion = nullptr);
    // Fades the overlay, the scrubber and the volume slider over kHideDuration (at once when not
    // animated). Touches on the overlay are ignored until the change is done.
    void setHidden_animated_animateAlongside_completion(bool hidden, bool animated, std::function<void()> alongside,
                                                        std::function<void()> completion);

    // --- Views (nullptr where the style has none) ---
    const std::shared_ptr<MPDetailSlider>& scrubber() const { return scrubber_; }
    const std::shared_ptr<_UIBackdropView>& topBarBackdropView() const { return topBarBackdropView_; }
    const std::shared_ptr<_UIBackdropView>& bottomBarBackdropView() const { return bottomBarBackdropView_; }
    const std::shared_ptr<UIStatusBar>& statusBar() const { return statusBar_; }
    const std::shared_ptr<QVKnockoutButton>& playPauseButton() const { return playPauseButton_; }
    const std::shared_ptr<QVKnockoutButton>& fullscreenButton() const { return fullscreenButton_; }
    const std::shared_ptr<QVKnockoutButton>& pictureInPictureButton() const { return pictureInPictureButton_; }
    const std::shared_ptr<QVKnockoutButton>& doneButton() const { return doneButton_; }
    const std::shared_ptr<QVKnockoutButton>& scaleButton() const { return scaleButton_; }
    const std::shared_ptr<QVKnockoutButton>& leftButton() const { return leftButton_; }
    const std::shared_ptr<QVKnockoutButton>& rightButton() const { return rightButton_; }
    const std::shared_ptr<QVKnockoutButton>& audioAndSubtitlesButton() const { return audioAndSubtitlesButton_; }
    const std::shared_ptr<MPVolumeSlider>& volumeSlider() const { return volumeSlider_; }
    const std::shared_ptr<UIActivityIndicatorView>& loadingIndicator() const { return loadingIndicator_; }
    const std::shared_ptr<UILabel>& loadingLabel() const { return loadingLabel_; }
    const std::shared_ptr<UILabel>& scrubInstructions1() const { return scrubInstructions1_; }
    const std::shared_ptr<UILabel>& scrubInstructions2() const { return scrubInstructions2_; }
    const std::shared_ptr<MPAVItem>& avItem() const { return avItem_; }
    const std::shared_ptr<MPAudioAndSubtitlesController>& audioAndSubtitlesController() const {
        return audioAndSubtitlesController_;
    }
    const std::vector<std::shared_ptr<UIView>>& topItems() const { return topItems_; }
    const std::vector<std::shared_ptr<UIView>>& bottomItems() const { return bottomItems_; }
    const NSLayoutConstraintRef& volumeSliderRightConstraint() const { return volumeSliderRightConstraint_; }
    const NSLayoutConstraintRef& volumeSliderWidthConstraint() const { return volumeSliderWidthConstraint_; }
    const NSLayoutConstraintRef& topBarBottomConstraint() const { return topBarBottomConstraint_; }

    // The layout's metrics ("TOP_BAR_MARGIN", "BOTTOM_BAR_HEIGHT", ...) for the current traits.
    Value layoutMetrics() const;
    // Lays out a bar's trailing group of buttons (the top or the bottom backdrop).
    void setButtons_inBar_animated(std::vector<std::shared_ptr<UIView>> buttons, _UIBackdropView* bar, bool animated);
    // Which buttons each bar shows, from the style, the player and the item.
    void configureAuxiliaryButtons(bool animated);
    void configureTransportControls();
    void updateScaleButton();
    void updateLoadingIndicator();
    // Whether the player counts as loading (its item not yet known or stalled).
    virtual bool playerIsLoading() const;

    // --- Views ---
    void updateConstraints() override;
    // A turn of the device or a new window changes the bars' heights and the volume slider's anchor.
    void traitCollectionDidChange(const UITraitCollectionRef& previous) override;
    void layoutSubviews() override;
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    void didMoveToWindow() override;
    // Leaving its superview closes the audio-and-subtitles list.
    void willMoveToSuperview(UIView* superview) override;
    bool pointInside_withEvent(CGPoint point, UIEvent* event) const override;

    // --- Scrubber ---
    void detailSliderTrackingDidBegin(MPDetailSlider&) override;
    void detailSlider_didChangeValue(MPDetailSlider&, float value) override;
    void detailSlider_didChangeScrubSpeed(MPDetailSlider&, int speed) override;
    void detailSliderTrackingDidEnd(MPDetailSlider&) override;
    void detailSliderTrackingDidCancel(MPDetailSlider&) override;

    // --- Popover ---
    UIModalPresentationStyle adaptivePresentationStyleForPresentationController(UIPresentationController*) override;
    void popoverPresentationControllerDidDismissPopover(UIPopoverPresentationController*) override;

    // --- Control actions (also for tests and the window host's scripts) ---
    void playPauseButtonTapped();
    void scaleButtonTapped();
    void fullscreenButtonTapped();
    void pictureInPictureButtonTapped();
    void doneButtonTapped();
    void audioAndSubtitlesButtonTapped();
    void skipButtonTouchDown(UIControl& button);
    void skipButtonTouchCancel(UIControl& button);
    void skipButtonTouchUpInside(UIControl& button);
    void skipButtonTouchUpOutside(UIControl& button);
    // The hold of a skip button reached kHoldToSeekDelay.
    void startSeeking();

protected:
    // Subclasses may play fast in reverse or jump to the end of what can be sought.
    virtual bool canPlayFastReverse() const { return true; }
    virtual bool canSkipToSeekableEnd() const { return false; }

private:
    std::shared_ptr<QVVideoPlaybackOverlayView> self();
    UIImageRef imageNamed(const std::string& name) const;
    void setButtonImage(QVKnockoutButton& button, const std::string& name);
    std::shared_ptr<QVKnockoutButton> makeButton(const std::string& action, void (QVVideoPlaybackOverlayView::*tap)());
    std::shared_ptr<_UIBackdropView> newFrostedGlassBackdropView();
    std::shared_ptr<UIView> newLayoutGuide(bool interactive);
    void buildBottomBar();
    void buildStyle1();
    void buildStyle2();
    void tearDownStyle2();
    void addFormat(UIView& view, const std::string& format, NSLayoutFormatOptions options = 0);
    Value layoutViews() const;

    void observeControl(UIControl& control);
    void notifyDelegateOfUserEventBegin(uint32_t event);
    void notifyDelegateOfUserEventCancel(uint32_t event);
    void notifyDelegateOfUserEventEnd(uint32_t event);
    void notifyDelegateOfUserEvent(uint32_t event);
    uint32_t skipEvent(const UIControl& button) const;
    void cancelStartSeeking();
    void endSeekIfRunning();
    void cancelDelayedStartTicking();
    void showScrubInstructions();
    void hideScrubInstructions();
    void scrubbingEnded();
    void handleDismissAudioAndSubtitlesController();

    void observePlayer();
    void stopObservingPlayer();
    void itemChanged();
    void playbackStateChanged();
    void tick(const QVAVPlayer& player);
    void setScrubberDuration();
    double itemDuration() const;
    void activeAudioRouteDidChange() {}

    std::shared_ptr<MPDetailSlider> scrubber_;
    std::shared_ptr<_UIBackdropView> bottomBarBackdropView_;
    std::shared_ptr<QVKnockoutButton> playPauseButton_, fullscreenButton_, pictureInPictureButton_;
    std::shared_ptr<_UIBackdropView> topBarBackdropView_;
    std::shared_ptr<UIStatusBar> statusBar_;
    std::shared_ptr<QVKnockoutButton> doneButton_;
    std::shared_ptr<UIActivityIndicatorView> loadingIndicator_;
    std::shared_ptr<UILabel> loadingLabel_;
    std::shared_ptr<QVKnockoutButton> scaleButton_;
    std::shared_ptr<UILabel> scrubInstructions1_, scrubInstructions2_;
    std::shared_ptr<MPVolumeSlider> volumeSlider_;
    std::shared_ptr<QVKnockoutButton> leftButton_, rightButton_, audioAndSubtitlesButton_;
    std::shared_ptr<UIView> topBarLayoutGuide_, topBarItemsGuide_, bottomBarTopLayoutGuide_, bottomBarBottomLayoutGuide_,
        bottomBarItemsGuide_;
    std::shared_ptr<MPAudioAndSubtitlesController> audioAndSubtitlesController_;
    bool ticking_ = false, ignoreTouchUp_ = false, shouldResumePlayback_ = false, seekForward_ = false;
    NSLayoutConstraintRef topBarBottomConstraint_, bottomBarHeightConstraint_, topItemsTrailingConstraint_,
        bottomItemsRightConstraint_, bottomItemsTopConstraint_, bottomItemsHeightConstraint_, volumeSliderRightConstraint_,
        volumeSliderWidthConstraint_;
    std::vector<NSLayoutConstraintRef> topItemsConstraints_, bottomItemsConstraints_;
    bool hasTopItemsConstraints_ = false, hasBottomItemsConstraints_ = false;
    std::vector<std::shared_ptr<UIView>> topItems_, bottomItems_, accessoryButtons_;
    std::shared_ptr<MPAVItem> avItem_;
    bool allowsWirelessPlayback_ = false, navigationBarHidden_ = false;
    bool automaticallyHandleTransportControls_ = true, allowsExitFromFullscreen_ = false, allowsPictureInPicture_ = false;
    std::weak_ptr<QVVideoOverlayDelegate> delegate_;
    std::shared_ptr<QVAVPlayer> player_;
    std::shared_ptr<QVPlayerItem> item_;
    int style_ = 0;
    uint64_t disabledParts_ = 0, desiredParts_ = 0, visibleParts_ = 0;
    uint64_t startTickingId_ = 0, startSeekingId_ = 0;
    bool seekRunning_ = false, resumeAfterSeek_ = false;
    int scaleShowsFill_ = -1;  // the scale button's picture: -1 none yet
};
