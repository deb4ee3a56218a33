/*
 * Stands in for a real media backend with playback that follows a script. setMedia() registers a
 * script for a URL, and openSession() gives the new session its own copy, so a script must be set
 * before the session opens. Playback moves when advance() is called: the session turns the elapsed
 * seconds into a new position and a list of reports. State changes happen under a lock, while
 * listeners and completions are called after it is released, so they may call back in. The backend
 * lists its sessions weakly; whoever opened one keeps it alive.
 */
#include "AVFoundation/AVScriptedBackend.h"

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGImage.h"

namespace {

NSError scriptedUnknownMediaError() {
    return NSError::errorWithDescription(AVFoundationErrorDomain, AVErrorFileFormatNotRecognized,
                                         "Cannot Open: the file is not a media file");
}

// A frame of one grey shade, `size` pixels (at most 4096 a side).
CGImageRef scriptedFrame(CGSize size, CGSize maxSize) {
    double w = std::clamp(std::floor(size.width), 0.0, 4096.0), h = std::clamp(std::floor(size.height), 0.0, 4096.0);
    // A size under one pixel a side means media without a picture.
    if (w < 1 || h < 1) return nullptr;
    if (maxSize.width > 0 && maxSize.height > 0 && (w > maxSize.width || h > maxSize.height)) {
        // The smaller ratio keeps the shape: 800 by 400 within 200 by 200 scales by 0.25 to 200 by
        // 100. A limit with a zero side is ignored.
        const double scale = std::min(maxSize.width / w, maxSize.height / h);
        // At least one pixel is kept: 4000 by 1 within 100 by 100 would otherwise round down to a
        // height of 0.
        w = std::max(1.0, std::floor(w * scale));
        h = std::max(1.0, std::floor(h * scale));
    }
    const auto width = static_cast<size_t>(w), height = static_cast<size_t>(h);
    // The same value in each byte gives grey whatever the channel order. Rows are packed, four
    // bytes a pixel.
    auto bytes = std::make_shared<std::vector<uint8_t>>(width * height * 4, uint8_t{0x80});
    return CGImageCreate(width, height, 8, 32, width * 4, CGColorSpaceCreateDeviceRGB(),
                         kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst,
                         std::make_shared<CGDataProvider>(std::move(bytes)), nullptr, false);
}

}  // namespace

AVScriptedBackend::AVScriptedBackend() = default;
AVScriptedBackend::~AVScriptedBackend() = default;

void AVScriptedBackend::setMedia(const std::string& url, AVScriptedMedia media) {
    std::lock_guard lock(mutex_);
    media_[url] = std::move(media);
}

// Returns a copy, so callers use the script without holding the lock.
std::optional<AVScriptedMedia> AVScriptedBackend::mediaFor(const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto it = media_.find(url);
    if (it == media_.end()) return std::nullopt;
    return it->second;
}

void AVScriptedBackend::describe(const std::string& url, DescribeHandler done) {
    auto media = mediaFor(url);
    // The handler runs before describe() returns. A URL without a script is answered like a file
    // that is not media.
    if (!media) return done(std::nullopt, scriptedUnknownMediaError());
    if (media->failure) return done(std::nullopt, *media->failure);
    done(media->description, {});
}

std::shared_ptr<AVMediaSession> AVScriptedBackend::openSession(const std::string& url,
                                                               AVMediaSession::Listener listener) {
    // A URL without a script still gets a session, which reports its failure through the listener.
    auto session = std::make_shared<Session>(url, mediaFor(url), std::move(listener));
    {
        // Listed before the first advance, so that a listener called from there already finds the
        // session through sessionFor().
        std::lock_guard lock(mutex_);
        sessions_.push_back(session);
        // Counts openings, not live sessions: it does not go down when one ends.
        ++opened_[url];
    }
    // Ready (or failed) at once when the script says so.
    session->advance(0);
    return session;
}

CGImageRef AVScriptedBackend::copyImage(const std::string& url, double seconds, CGSize maxSize, double* actualTime,
                                        NSError* error) {
    auto media = mediaFor(url);
    CGImageRef image;
    if (media && !media->failure) image = scriptedFrame(media->frameSize, maxSize);
    if (!image) {
        if (error)
            *error = NSError::errorWithDescription(AVFoundationErrorDomain, AVErrorDecodeFailed,
                                                   "Cannot Decode: no picture at this time");
        return nullptr;
    }
    // The reported time is held within the media: asking for 12 seconds of a 10 second file gives
    // 10.
    if (actualTime) *actualTime = std::clamp(seconds, 0.0, std::max(0.0, media->description.duration));
    return image;
}

void AVScriptedBackend::advance(double seconds, double step) {
    // A step that is zero, negative or not a number means one single move.
    if (!(step > 0)) step = seconds;
    // Strong references are collected first and used without the lock. A session that a listener
    // opens meanwhile waits for the next call.
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(sessions_, [](const auto& weak) { return weak.expired(); });
        for (auto& weak : sessions_)
            if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    double left = seconds;
    // Runs at least once, so advance(0) still lets waiting sessions become ready.
    do {
        // The last step takes what is left: 1 second in steps of 0.4 runs as 0.4, 0.4 and 0.2.
        // Rounding can leave a crumb (0.1 taken from 1.0 ten times leaves about 1e-16), which the
        // loop's bound ignores.
        const double dt = std::min(left, step);
        for (auto& s : live) s->advance(dt);
        left -= dt;
    } while (left > 1e-12);
}

void AVScriptedBackend::completeSeeks(bool finished) {
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(mutex_);
        for (auto& weak : sessions_)
            if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    for (auto& s : live) s->completeSeeks(finished);
}

std::shared_ptr<AVScriptedBackend::Session> AVScriptedBackend::sessionFor(const std::string& url) const {
    std::lock_guard lock(mutex_);
    // Searched from the back, so the newest live session for the URL wins.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
        if (auto s = it->lock(); s && s->url() == url) return s;
    return nullptr;
}

int AVScriptedBackend::openedSessions(const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto it = opened_.find(url);
    return it == opened_.end() ? 0 : it->second;
}

// ---- Session ----------------------------------------------------------------------------------------

AVScriptedBackend::Session::Session(std::string url, std::optional<AVScriptedMedia> media, Listener listener)
    : url_(std::move(url)), media_(std::move(media)), listener_(std::move(listener)),
      loadedAhead_(media_ ? media_->loadedAhead : 0) {}

void AVScriptedBackend::Session::report(const Report& report) {
    if (listener_) listener_(report);
}

void AVScriptedBackend::Session::advance(double seconds) {
    // Reports are gathered under the lock and sent in order after it, because listeners may call
    // the session's locking getters.
    std::vector<Report> reports;
    {
        std::lock_guard lock(mutex_);
        // Failure is final: a failed session reports nothing more from here.
        if (failed_) return;
        if (!ready_) {
            waited_ += seconds;
            // The small margin absorbs rounding: ten steps of 0.1 add up to slightly less than 1
            // and must still satisfy a wait of 1. A session without a script fails without
            // waiting.
            if (media_ && waited_ + 1e-9 < media_->readyAfter) return;
            if (!media_ || media_->failure) {
                failed_ = true;
                reports.push_back({Event::Failed, media_ ? *media_->failure : scriptedUnknownMediaError()});
                if (media_)
                    for (const auto& further : media_->furtherFailures) reports.push_back({Event::Failed, further});
            } else {
                // The step that makes the session ready does not play. With a wait of 1,
                // advance(3) leaves the position where it was and the other 2 seconds are not
                // carried over.
                ready_ = true;
                likely_ = true;
                empty_ = false;
                reports.push_back({Event::Ready});
                reports.push_back({Event::BufferChanged});
                reports.push_back({Event::LoadedRangesChanged});
                if (media_->presentationSize.width > 0) reports.push_back({Event::PresentationSizeChanged});
                if (media_->frameSize.width > 0) {
                    // The first frame is offered at once, whatever the rate, so a paused player
                    // has a picture.
                    frameWaiting_ = true;
                    reports.push_back({Event::FrameAvailable});
                }
            }
        } else if (rate_ != 0 && !stalled_ && heldSeeks_.empty() && !ended_ && !brokeOff_) {
            // Reached just while playing: a zero rate, a stall, a held seek, the end or a
            // break-off each stop the clock.
            const double duration = media_->description.duration;
            const double from = time_;
            // At rate 2, half a second moves from 3 to 4. A negative rate runs backwards and stops
            // at 0.
            double to = from + rate_ * seconds;
            if (to < 0) to = 0;
            if (std::isfinite(duration) && to > duration) to = duration;
            // The break comes when playback crosses the point from before it: with failToEndAt 5,
            // a move from 4 to 6 stops at 5. Starting at 5 or later plays on.
            if (media_->failToEndAt && from < *media_->failToEndAt && to >= *media_->failToEndAt) {
                to = *media_->failToEndAt;
                brokeOff_ = true;
            }
            time_ = to;
            reports.push_back({Event::TimeAdvanced, {}, from, to});
            // With a finite read-ahead the loaded end moves along with the position, so it is
            // announced after each move.
            if (std::isfinite(loadedAhead_)) reports.push_back({Event::LoadedRangesChanged});
            // One frame waits at a time; no other is announced until takeFrame() clears the flag.
            if (media_->frameSize.width > 0 && !frameWaiting_) {
                frameWaiting_ = true;
                reports.push_back({Event::FrameAvailable});
            }
            // A break at the very end counts as a failure, so Ended is not sent as well.
            if (brokeOff_) {
                reports.push_back({Event::FailedToPlayToEnd, media_->failToEndError});
            } else if (std::isfinite(duration) && to >= duration && rate_ > 0) {
                ended_ = true;
                reports.push_back({Event::Ended});
            }
        }
    }
    for (auto& r : reports) report(r);
}

void AVScriptedBackend::Session::setRate(float rate) {
    std::lock_guard lock(mutex_);
    rate_ = rate;
}

float AVScriptedBackend::Session::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void AVScriptedBackend::Session::seek(double seconds, std::function<void(bool)> done) {
    std::vector<std::function<void(bool)>> replaced;
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        double limit = media_ ? media_->description.duration : 0;
        // Media of unlimited length puts no upper bound on the seek.
        if (!std::isfinite(limit)) limit = seconds;
        time_ = std::clamp(seconds, 0.0, std::max(0.0, limit));
        // Seeking before the end lets playback run again; seeking to the end itself keeps an ended
        // session ended, so Ended is not repeated.
        ended_ = time_ < limit ? false : ended_;
        brokeOff_ = false;
        // A newer seek replaces the ones still held, which finish as not finished.
        for (auto& held : heldSeeks_) replaced.push_back(std::move(held.second));
        heldSeeks_.clear();
        // The position has already moved; just the completion is held, and the clock stands still
        // until completeSeeks(). Before the session is ready, seeks finish at once.
        if (media_ && media_->holdSeeks && ready_) heldSeeks_.emplace_back(time_, std::move(done));
        else now = true;
    }
    // Replaced seeks hear false before the new one hears true.
    for (auto& r : replaced)
        if (r) r(false);
    if (now && done) done(true);
}

void AVScriptedBackend::Session::completeSeeks(bool finished) {
    std::vector<std::pair<double, std::function<void(bool)>>> held;
    {
        std::lock_guard lock(mutex_);
        // Emptying the list under the lock means a completion that seeks again starts a new hold,
        // untouched by this loop.
        held.swap(heldSeeks_);
    }
    for (auto& h : held)
        if (h.second) h.second(finished);
}

double AVScriptedBackend::Session::currentTime() const {
    std::lock_guard lock(mutex_);
    return time_;
}

void AVScriptedBackend::Session::setVolume(float volume) {
    std::lock_guard lock(mutex_);
    volume_ = volume;
}

float AVScriptedBackend::Session::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

bool AVScriptedBackend::Session::isPlaybackLikelyToKeepUp() const {
    std::lock_guard lock(mutex_);
    return likely_;
}

bool AVScriptedBackend::Session::isPlaybackBufferEmpty() const {
    std::lock_guard lock(mutex_);
    return empty_;
}

std::vector<CMTimeRange> AVScriptedBackend::Session::loadedTimeRanges() const {
    std::lock_guard lock(mutex_);
    if (!ready_ || !media_) return {};
    // At 10 seconds with 30 loaded ahead in a 25 second file, the range is 0 to 25. If neither the
    // read-ahead nor the duration is finite, no range is given.
    double end = time_ + loadedAhead_;
    const double duration = media_->description.duration;
    if (std::isfinite(duration)) end = std::min(end, duration);
    if (!std::isfinite(end)) return {};
    return {CMTimeRangeMake(kCMTimeZero, CMTimeMakeWithSeconds(end, kCMTimeNanosecondScale))};
}

// Needs no lock, as the session does not change its script after construction.
CGSize AVScriptedBackend::Session::presentationSize() const { return media_ ? media_->presentationSize : CGSize{}; }

void AVScriptedBackend::Session::setTrackEnabled(int32_t trackID, bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_[trackID] = enabled;
}

void AVScriptedBackend::Session::selectAudioStream(int index) {
    std::lock_guard lock(mutex_);
    audioStream_ = index;
}

int AVScriptedBackend::Session::selectedAudioStream() const {
    std::lock_guard lock(mutex_);
    return audioStream_;
}

std::string AVScriptedBackend::Session::audioLanguage() const {
    std::lock_guard lock(mutex_);
    if (!media_) return {};
    // n moves on for audio tracks alone: with video, English and French tracks, stream 1 is
    // French.
    int n = 0;
    for (const auto& track : media_->description.tracks)
        if (track.mediaType == AVMediaTypeAudio && n++ == audioStream_) return track.languageCode;
    return {};
}

bool AVScriptedBackend::Session::isTrackEnabled(int32_t trackID) const {
    std::lock_guard lock(mutex_);
    auto it = enabled_.find(trackID);
    // A track counts as enabled until it has been switched.
    return it == enabled_.end() || it->second;
}

bool AVScriptedBackend::Session::isReady() const {
    std::lock_guard lock(mutex_);
    return ready_;
}

CGImageRef AVScriptedBackend::Session::takeFrame(double* time) {
    std::lock_guard lock(mutex_);
    if (!frameWaiting_ || !media_) return nullptr;
    // Clearing the flag lets the next advance announce another frame. The time given is the
    // position now, not the one when the frame was announced.
    frameWaiting_ = false;
    if (time) *time = time_;
    return scriptedFrame(media_->frameSize, {});
}

void AVScriptedBackend::Session::stall() {
    {
        // The state is set before the reports, so a listener that asks sees the empty buffer.
        // Playback stands still until setBuffer() lifts the stall.
        std::lock_guard lock(mutex_);
        stalled_ = true;
        likely_ = false;
        empty_ = true;
    }
    report({Event::BufferChanged});
    report({Event::Stalled});
}

void AVScriptedBackend::Session::setBuffer(bool likelyToKeepUp, bool empty) {
    {
        std::lock_guard lock(mutex_);
        likely_ = likelyToKeepUp;
        empty_ = empty;
        // Just the pair "not likely, empty" stops the clock; it does so without a Stalled report,
        // unlike stall().
        stalled_ = !likelyToKeepUp && empty;
    }
    report({Event::BufferChanged});
}

void AVScriptedBackend::Session::setLoadedAhead(double seconds) {
    {
        std::lock_guard lock(mutex_);
        loadedAhead_ = seconds;
    }
    report({Event::LoadedRangesChanged});
}
