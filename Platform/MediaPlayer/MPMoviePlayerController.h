#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGImage.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

class MPPlaybackPipeline;
class MPVideoPlaybackOverlayView;
class MPVideoView;
class UIActivityIndicatorView;
class UIView;

using MPMovieLoadState = unsigned;
inline constexpr MPMovieLoadState MPMovieLoadStateUnknown = 0;
inline constexpr MPMovieLoadState MPMovieLoadStatePlayable = 1 << 0;
inline constexpr MPMovieLoadState MPMovieLoadStatePlaythroughOK = 1 << 1;
inline constexpr MPMovieLoadState MPMovieLoadStateStalled = 1 << 2;

enum MPMoviePlaybackState {
    MPMoviePlaybackStateStopped = 0,
    MPMoviePlaybackStatePlaying = 1,
    MPMoviePlaybackStatePaused = 2,
    MPMoviePlaybackStateInterrupted = 3,
    MPMoviePlaybackStateSeekingForward = 4,
    MPMoviePlaybackStateSeekingBackward = 5,
};
enum MPMovieControlStyle { MPMovieControlStyleNone = 0, MPMovieControlStyleEmbedded = 1, MPMovieControlStyleFullscreen = 2 };
enum MPMovieSourceType { MPMovieSourceTypeUnknown = 0, MPMovieSourceTypeFile = 1, MPMovieSourceTypeStreaming = 2 };
enum MPMovieFinishReason {
    MPMovieFinishReasonPlaybackEnded = 0,
    MPMovieFinishReasonPlaybackError = 1,
    MPMovieFinishReasonUserExited = 2,
};

// Posted with the player as sender, on the main thread.
inline constexpr char MPMoviePlayerPlaybackDidFinishNotification[] = "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr char MPMoviePlayerLoadStateDidChangeNotification[] = "MPMoviePlayerLoadStateDidChangeNotification";
inline constexpr char MPMoviePlayerPlaybackStateDidChangeNotification[] =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
// The finish notification's user info: the reason (a number), and for an error its description.
inline constexpr char MPMoviePlayerPlaybackDidFinishReasonUserInfoKey[] = "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";
inline constexpr char MPMoviePlayerPlaybackDidFinishErrorUserInfoKey[] = "error";

// A movie player on GStreamer: plays one URL (HTTP with byte-range seeking, or a file) into its view.
// Its view holds the video ("MPVideoView", the newest decoded frame, aspect fit) and, with a control
// style other than none, the controls ("MPVideoPlaybackOverlayView"). Preparing loads the movie paused
// (at initialPlaybackTime when set); the load state then becomes playable and playthrough-OK, and the
// player plays at once when asked to or when it autoplays. The end, an error (unreachable, not a
// movie) and the user's Done each post the finish notification once, with its reason; an error is
// logged. Main thread only; GStreamer's threads only hand frames and events over to it.
class MPMoviePlayerController : public NSObject {
public:
    explicit MPMoviePlayerController(std::shared_ptr<NSURL> url = nullptr);
    static std::shared_ptr<MPMoviePlayerController> initWithContentURL(std::shared_ptr<NSURL> url) {
        return std::make_shared<MPMoviePlayerController>(std::move(url));
    }
    ~MPMoviePlayerController() override;

    const std::shared_ptr<NSURL>& contentURL() const { return contentURL_; }
    // Stops what plays and unloads it; the new movie loads on prepareToPlay or play.
    void setContentURL(std::shared_ptr<NSURL> url);

    void prepareToPlay();
    bool isPreparedToPlay() const { return prepared_; }
    void play();
    void pause();
    void stop();

    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    // Where the next load starts (seconds; 0 the start). Read when the movie has loaded.
    double initialPlaybackTime() const { return initialPlaybackTime_; }
    void setInitialPlaybackTime(double seconds) { initialPlaybackTime_ = seconds; }
    // 0 until known.
    double duration() const { return duration_; }
    CGSize naturalSize() const { return naturalSize_; }

    MPMovieLoadState loadState() const { return loadState_; }
    MPMoviePlaybackState playbackState() const { return playbackState_; }
    MPMovieControlStyle controlStyle() const { return controlStyle_; }
    void setControlStyle(MPMovieControlStyle style);
    MPMovieSourceType movieSourceType() const { return sourceType_; }
    void setMovieSourceType(MPMovieSourceType type) { sourceType_ = type; }
    bool shouldAutoplay() const { return shouldAutoplay_; }
    void setShouldAutoplay(bool autoplay) { shouldAutoplay_ = autoplay; }
    bool allowsAirPlay() const { return allowsAirPlay_; }
    void setAllowsAirPlay(bool allows) { allowsAirPlay_ = allows; }

    // The player's view: the video and the controls, filling it.
    const std::shared_ptr<UIView>& view();
    const std::shared_ptr<MPVideoView>& videoView();
    // nullptr with the control style none.
    std::shared_ptr<MPVideoPlaybackOverlayView> overlayView();

    // The Done control: stops and posts the finish notification with the user-exited reason.
    void finishByUser();

    // Frames shown in the video view since the last load.
    uint64_t framesShown() const { return framesShown_; }
    // Frames decoded since the last load and replaced by a newer one before they could be shown.
    uint64_t framesDropped() const;
    // What the video view shows until the first decoded frame (a still of the movie); nullptr for black.
    void setPosterImage(CGImageRef image);
    const CGImageRef& posterImage() const { return poster_; }
    // Spins in the middle of the view from the moment a load starts until its first frame shows.
    const std::shared_ptr<UIActivityIndicatorView>& loadingIndicator() { view(); return loadingIndicator_; }
    // Where in the movie the frame on show was taken, in seconds (0 before the first).
    double shownFrameTime() const { return shownFrameTime_; }

    // Process-wide settings. Unsynchronised: decode and show as fast as possible, not at the clock's
    // pace (tests, benchmarks). Fake audio: never open a sound output (tests).
    static void setPlaysUnsynchronised(bool on);
    static bool playsUnsynchronised();
    static void setUsesFakeAudioSink(bool on);
    static bool usesFakeAudioSink();
    // Every frame: each decoded frame waits for the one before it to be shown instead of replacing it
    // (a benchmark that must draw every frame); off by default.
    static void setShowsEveryFrame(bool on);
    static bool showsEveryFrame();

private:
    enum class Load { None, Loading, SeekingToStart, Loaded };
    void load();
    void unload();
    void settled();
    void ended();
    void failed(const std::string& message);
    void showNewestFrame();
    void setPlaybackState(MPMoviePlaybackState state);
    void setLoadState(MPMovieLoadState state);
    void finish(MPMovieFinishReason reason, const std::string& error = {});
    void refreshOverlay();
    void updateLoadingIndicator();

    std::shared_ptr<NSURL> contentURL_;
    std::unique_ptr<MPPlaybackPipeline> pipeline_;
    // Shared with the callbacks of the pipeline now playing; a new load makes a new one, so late news
    // from an earlier pipeline is recognised and dropped.
    struct Link;
    std::shared_ptr<Link> link_;

    Load load_ = Load::None;
    bool prepared_ = false;
    bool playWhenLoaded_ = false;
    bool finished_ = false;
    double initialPlaybackTime_ = 0;
    double duration_ = 0;
    double lastTime_ = 0;
    CGSize naturalSize_{0, 0};
    MPMovieLoadState loadState_ = MPMovieLoadStateUnknown;
    MPMoviePlaybackState playbackState_ = MPMoviePlaybackStateStopped;
    MPMovieControlStyle controlStyle_ = MPMovieControlStyleEmbedded;
    MPMovieSourceType sourceType_ = MPMovieSourceTypeUnknown;
    bool shouldAutoplay_ = true;
    bool allowsAirPlay_ = false;
    uint64_t framesShown_ = 0;
    double shownFrameTime_ = 0;
    // Once any frame has shown, the poster never comes back (a new load keeps the last frame).
    bool hasShownFrame_ = false;
    CGImageRef poster_;

    std::shared_ptr<UIView> view_;
    std::shared_ptr<MPVideoView> videoView_;
    std::shared_ptr<MPVideoPlaybackOverlayView> overlay_;
    std::shared_ptr<UIActivityIndicatorView> loadingIndicator_;
};
