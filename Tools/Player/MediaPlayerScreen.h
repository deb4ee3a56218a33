#pragma once

#include <memory>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/Views/QVNowPlayingButton.h"
#include "AV/Views/QVSkipBackButton.h"
#include "AV/Views/QVVideoViewController.h"
#include "Player/MediaPlayerSubtitles.h"
#include "Player/MediaPlayerView.h"
#include "UIKit/UIViewController.h"
#include "Views/QVKnockoutButton.h"

class MPAudioDeviceController;

// The developer player's window: the video view controller with its full overlay over the picture
// (a tap shows it, it hides 5 s after the last touch), the item's titles and time below. The overlay's
// bottom bar carries, after the audio-and-subtitles button, the player's own buttons: 15 seconds
// back, the speed, the sleep timer, the sound output, and on sound items "Now Playing" (which puts
// the controls away to show the artwork). Done ends the program's window.
class MediaPlayerScreen : public UIViewController, public QVVideoViewControllerDelegate {
public:
    explicit MediaPlayerScreen(std::shared_ptr<QVAVPlayer> player);
    ~MediaPlayerScreen() override;

    const std::shared_ptr<QVVideoViewController>& videoController() const { return video_; }
    std::shared_ptr<MediaPlayerView> playerView() { return std::static_pointer_cast<MediaPlayerView>(view()); }
    const std::shared_ptr<MediaPlayerSubtitles>& subtitles() const { return subtitles_; }
    const std::shared_ptr<QVSkipBackButton>& skipBackButton() const { return skipBack_; }
    const std::shared_ptr<QVKnockoutButton>& speedButton() const { return speed_; }
    const std::shared_ptr<QVKnockoutButton>& sleepButton() const { return sleep_; }
    const std::shared_ptr<QVKnockoutButton>& routeButton() const { return route_; }
    const std::shared_ptr<QVNowPlayingButton>& nowPlayingButton() const { return nowPlaying_; }
    // Called for Done (the program closes its window).
    std::function<void()> onDone;

    void loadView() override;
    void viewDidLoad() override;
    void overlayBackButtonTapped(QVVideoViewController&) override;

    // The overlay's texts and buttons from the engine (main thread).
    void refresh();
    void showSleepSheet();
    void showRoutes();
    void nextSpeed();
    void skipBack();

private:
    std::shared_ptr<QVKnockoutButton> textButton(const std::string& title, const std::string& label, void (MediaPlayerScreen::*tap)());
    void itemChanged();

    std::shared_ptr<QVAVPlayer> player_;
    std::shared_ptr<QVVideoViewController> video_;
    std::shared_ptr<MediaPlayerSubtitles> subtitles_ = std::make_shared<MediaPlayerSubtitles>();
    std::shared_ptr<QVSkipBackButton> skipBack_;
    std::shared_ptr<QVKnockoutButton> speed_, sleep_, route_;
    std::shared_ptr<QVNowPlayingButton> nowPlaying_;
    std::shared_ptr<NSObject> sleepController_;
    std::shared_ptr<MPAudioDeviceController> routes_;
    std::shared_ptr<MPAVItem> observedItem_;
};
