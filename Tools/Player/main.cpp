// The media engine's developer program.
//
//   media-player URL|FILE...              plays them as a queue in a window
//   media-player --sample                 plays the content host's sample queue (a host of its own)
//   media-player ... --snapshot FILE.png  without a display: plays the first item for a moment,
//                                         writes the window as a PNG and prints the chapters (status
//                                         1 and the reason when it cannot be played)
//   media-player --help                   the options, the window options and the keys
//
// The window shows the video view controller with its full overlay (a click shows it, it hides 5 s
// after the last one: play/pause, the position bar with finer speeds as the pointer moves down from
// it, rewind and fast forward, scale, Done, the audio-and-subtitles list, picture in picture, the
// volume, and the player's 15 seconds back, speed, sleep timer, sound output and, for sound, "Now
// Playing") and keys: space play/pause, "." and
// "," 10 s forward and back, "]" and "[" faster and slower, "n" and "p" next and previous, "c" the
// chapters, "q", Escape, Ctrl+Q or Ctrl+W quit. The desktop's media keys (MPRIS) work too. An item
// that cannot be played says why in the window, and the next one plays.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AV/Engine/QVAVPlayer.h"
#include "Accessibility/QVAccessibilityInitialize.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/Views/QVMediaRemoteController.h"
#include "ContentHost/ContentHostServer.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSURLConnection.h"
#include "Hosts/HeadlessHost.h"
#include "Hosts/WindowHost.h"
#include "MediaPlayer/MPRISExporter.h"
#include "Player/MediaPlayerCommandLine.h"
#include "Player/MediaPlayerQueue.h"
#include "Player/MediaPlayerScreen.h"
#include "Player/MediaPlayerView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "System/ProcessShutdown.h"
#include "Utilities/QVLogger.h"
#include "Utilities/QVLogger+StandardError.h"

namespace {

int mediaPlayerUsage() {
    std::fputs(MediaPlayerCommandLine::helpText().c_str(), stderr);
    return 2;
}

// Nothing played within this long: the snapshot fails.
constexpr double kMediaPlayerSnapshotWait = 60;
// The moment of the first item that the snapshot shows; a shorter clip is shown at its last picture.
constexpr double kMediaPlayerSnapshotTime = 2;
// How far before a short clip's end its last picture is looked for (less than one frame of film).
constexpr double kMediaPlayerSnapshotLastPicture = 0.02;

// The sample queue of a content host of this process's own.
std::shared_ptr<MediaPlayerQueue> sampleQueue(std::unique_ptr<ContentHostServer>* host, std::string* error) {
    ContentHostOptions options;
    options.port = 0;
    options.root = ContentHostOptions::defaultRoot();
    options.cacheDir = ContentHostOptions::defaultCacheDir();
    *host = ContentHostServer::create(options, error, [](const std::string&) {});
    if (!*host || !(*host)->bind(error)) return nullptr;
    (*host)->start();
    const std::string base = (*host)->baseURL();
    std::fprintf(stderr, "media-player: preparing the sample media (the first time takes a moment)...\n");
    // Made on first request: ask for each file now, not while the player waits.
    const auto manifest = NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(base + "/media/manifest.json"));
    if (!manifest) {
        *error = "the content host gave no manifest";
        return nullptr;
    }
    auto queue = MediaPlayerQueue::withManifestDocument(std::string(manifest->begin(), manifest->end()), base + "/media/", error);
    if (!queue) return nullptr;
    for (size_t i = 0; i < queue->count(); ++i) NSURLConnection::dataWithContentsOfURL(queue->objectAtIndex(i)->url());
    return queue;
}

// Runs the main loop until the condition holds or `seconds` pass.
bool mediaPlayerRunUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = NSRunLoop::Clock::now() + std::chrono::duration_cast<NSRunLoop::Clock::duration>(std::chrono::duration<double>(seconds));
    auto loop = NSRunLoop::mainRunLoop();
    while (!condition()) {
        if (NSRunLoop::Clock::now() >= deadline) return false;
        loop->runOnceBefore(std::min(deadline, NSRunLoop::Clock::now() + std::chrono::milliseconds(50)));
    }
    return true;
}

}  // namespace

static int mediaPlayerMain(int argc, char** argv) {
    // Standard output carries the chapter listings; the log's lines go with the messages.
    QVLoggerLogToStandardError(*QVLogger::sharedLogger());
    std::string error;
    // The device first: the screens are made for it, with a window or without.
    MediaPlayerCommandLine command;
    if (!MediaPlayerCommandLine::parse(argc, argv, &command, &error)) {
        std::fprintf(stderr, "media-player: %s\n(media-player --help tells more)\n", error.c_str());
        return 2;
    }
    WindowHost::ToolCommandLine& line = command.tool;
    if (line.help) {
        std::fputs(MediaPlayerCommandLine::helpText().c_str(), stdout);
        return 0;
    }
    const bool sample = line.sample;
    const std::string& snapshot = line.snapshot;
    const std::vector<std::string>& locations = line.operands;
    WindowHost::Options& windowOptions = line.window;
    std::unique_ptr<ContentHostServer> host;
    std::shared_ptr<MediaPlayerQueue> queue;
    if (sample) queue = sampleQueue(&host, &error);
    else if (!locations.empty()) queue = MediaPlayerQueue::withLocations(locations);
    else return mediaPlayerUsage();
    if (!queue) {
        std::fprintf(stderr, "media-player: %s\n", error.c_str());
        return 1;
    }

    auto player = QVAVPlayer::sharedPlayer();
    auto remote = QVMediaRemoteController::initWithPlayer(player);
    std::string busError;
    auto mpris = MPRISExporter::start({}, MPNowPlayingInfoCenter::defaultCenter(), MPRemoteCommandCenter::sharedCommandCenter(), &busError);
    if (!mpris) std::fprintf(stderr, "media-player: no media keys (%s)\n", busError.c_str());
    // Each item's chapters, on standard output once they are known.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &player,
        [](const NSNotification& note) {
            if (auto item = std::dynamic_pointer_cast<QVPlayerItem>(note.object())) {
                std::fputs(MediaPlayerView::chapterListing(*item).c_str(), stdout);
                std::fflush(stdout);
            }
        },
        QVMediaItemDidLoadChaptersNotification, nullptr);

    // The framework's controls speak to screen readers (the skip-back button its seconds).
    QVAccessibilityInitialize();
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    // The screen presents the overlay's sheets (sleep timer, routes, audio and subtitles).
    auto root = std::make_shared<MediaPlayerScreen>(player);
    window->setRootViewController(root);
    auto view = root->playerView();
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->setFrame(window->bounds());
    // Done and "q" end the session as closing the window does.
    root->onDone = [] { UIApplication::sharedApplication()->terminate(); };
    view->onQuit = root->onDone;
    window->makeKeyAndVisible();
    view->becomeFirstResponder();
    player->setManifest(queue);
    player->play();

    int status = 0;
    std::unique_ptr<HeadlessHost> headless;
    if (!snapshot.empty()) {
        headless = std::make_unique<HeadlessHost>();
        // A moment of playing: the first picture (or the artwork) and the chapters. An item that
        // cannot be played ends it at once, with the reason. A clip shorter than the moment would end
        // before it, and the queue move past it: the item plays round instead of ending, and is shown
        // paused at its end.
        player->setLoops(-1);
        const auto isShort = [&] { return player->isDurationReady() && player->duration() < kMediaPlayerSnapshotTime; };
        const bool played = mediaPlayerRunUntil(
            [&] {
                return !view->failure().empty() ||
                       (player->loadState() == QVAVPlayerLoadStatePlayable && (player->currentTime() >= kMediaPlayerSnapshotTime || isShort()));
            },
            kMediaPlayerSnapshotWait);
        player->pause();
        if (played && view->failure().empty() && isShort()) {
            // Its last picture: a seek to the very end would find none.
            player->setCurrentTime(std::max(0.0, player->duration() - kMediaPlayerSnapshotLastPicture));
            QVAVPlayer::waitForPlayerQueue();
            mediaPlayerRunUntil([&] { return !player->isUpdatingCurrentTime(); }, kMediaPlayerSnapshotWait);
        }
        if (!view->failure().empty()) {
            // The view has already said why, once, on standard error: no picture.
            status = 1;
        } else if (!played) {
            std::fprintf(stderr, "media-player: nothing played within %d s\n", static_cast<int>(kMediaPlayerSnapshotWait));
            status = 1;
        } else {
            // The picture shows the controls, whether or not they hid while the item loaded, and
            // they stay while the picture settles, as if a finger rested on them.
            auto video = root->videoController();
            video->setControlsOverlayVisible(true);
            video->overlay_didBeginUserEvent(*video->videoOverlayView(), QVVideoOverlayUserEventControl);
            headless->settle();
            view->refresh();
            if (!headless->snapshot(snapshot, &error)) {
                std::fprintf(stderr, "media-player: %s\n", error.c_str());
                status = 1;
            }
        }
    } else {
        windowOptions.title = "Media Player";
        windowOptions.escapeQuits = true;
        windowOptions.turnWithWindowShape = true;
        status = WindowHost::runTool("media-player", std::move(windowOptions));
    }
    NSNotificationCenter::defaultCenter()->removeObserver(&player);
    player->setManifest(nullptr);
    QVAVPlayer::waitForPlayerQueue();
    mpris.reset();
    remote.reset();
    if (host) host->stop();
    return status;
}

int main(int argc, char** argv) {
    // Work the command leaves in the background (loads, workers, timers) ends before exit destroys
    // what it uses.
    return ProcessShutdown::runMain("media-player", [&] { return mediaPlayerMain(argc, argv); });
}
