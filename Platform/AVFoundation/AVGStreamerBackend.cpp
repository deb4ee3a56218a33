#include "AVFoundation/AVGStreamerBackend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <map>
#include <optional>
#include <thread>

#include "AVFoundation/AVChapterReader.h"
#include "CoreGraphics/CGColor.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSLog.h"
#include "ImageIO/CGImageSource.h"
#include "Dispatch/WorkerPool.h"
#include "MediaPlayer/MPPlaybackPipeline.h"

namespace {

// The discoverer's patience with a host that makes its files on first request.
constexpr double kGStreamerDescribeTimeout = 120;

// The playbacks open on each file. Describing a file that one of them plays waits for that
// pipeline's preroll and reads what the file holds from it: a discoverer beside it would decode
// the same first pictures a second time, and the first picture on show would wait for both.
struct GStreamerPlaybacks {
    // One playback's first preroll: over (or never coming), and what the pipeline then knew.
    struct Preroll {
        bool over = false;
        std::optional<MPPlaybackPipeline::MediaInfo> info;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::multimap<std::string, std::shared_ptr<Preroll>> open;

    std::shared_ptr<Preroll> begin(const std::string& url) {
        auto preroll = std::make_shared<Preroll>();
        {
            std::lock_guard lock(mutex);
            open.emplace(url, preroll);
        }
        changed.notify_all();
        return preroll;
    }
    void end(const std::shared_ptr<Preroll>& preroll, std::optional<MPPlaybackPipeline::MediaInfo> info) {
        {
            std::lock_guard lock(mutex);
            if (preroll->over) return;
            preroll->over = true;
            preroll->info = std::move(info);
        }
        changed.notify_all();
    }
    void close(const std::string& url, const std::shared_ptr<Preroll>& preroll) {
        {
            std::lock_guard lock(mutex);
            preroll->over = true;
            for (auto [it, last] = open.equal_range(url); it != last; ++it)
                if (it->second == preroll) {
                    open.erase(it);
                    break;
                }
        }
        changed.notify_all();
    }
    // What a playback of `url` read once prerolled, waiting for it at most `seconds`; nullopt when
    // none plays the file (none opens within `openSeconds`), or the one that does could not tell.
    std::optional<MPPlaybackPipeline::MediaInfo> waitForInfo(const std::string& url, double openSeconds, double seconds) {
        using Clock = std::chrono::steady_clock;
        auto after = [](double s) { return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); };
        const auto openBy = after(std::min(openSeconds, seconds)), end = after(seconds);
        std::unique_lock lock(mutex);
        for (;;) {
            auto [it, last] = open.equal_range(url);
            if (it == last) {
                if (Clock::now() >= openBy) return std::nullopt;
                changed.wait_until(lock, openBy);
                continue;
            }
            bool waiting = false;
            for (; it != last; ++it) {
                if (it->second->over && it->second->info) return it->second->info;
                waiting = waiting || !it->second->over;
            }
            if (!waiting) return std::nullopt;
            if (Clock::now() >= end) {
                // Rare and costly (the file is then described a second time): say so, so that a slow
                // start can be told from a lost preroll.
                NSLog("Playback of %@ did not preroll within %.0f s; describing it apart", url, seconds);
                return std::nullopt;
            }
            changed.wait_until(lock, end);
        }
    }
};

GStreamerPlaybacks& gstreamerPlaybacks() {
    static auto* playbacks = new GStreamerPlaybacks();
    return *playbacks;
}

NSError gstreamerError(int64_t code, const std::string& message) {
    return NSError::errorWithDescription(AVFoundationErrorDomain, code, message);
}

CGImageRef gstreamerImage(const MPPlaybackPipeline::Frame& frame) {
    return CGImageCreate(frame.width, frame.height, 8, 32, frame.bytesPerRow, CGColorSpaceCreateDeviceRGB(),
                         kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little, std::make_shared<CGDataProvider>(frame.bytes),
                         nullptr, false);
}

// One playback: a pipeline, and the state the engine's item reads between its reports.
//
// Every call into the pipeline runs on the session's own serial queue, never under the session's
// lock and never on the caller's thread: playbin's setters and state changes can wait for its
// streaming threads, and those threads only ever post to that queue. So neither the engine's threads
// nor GStreamer's ever wait for each other through this session. The lock guards the fields alone.
class GStreamerSession : public AVMediaSession, public std::enable_shared_from_this<GStreamerSession> {
public:
    GStreamerSession(std::string url, Listener listener)
        : url_(std::move(url)),
          network_(url_.rfind("http://", 0) == 0 || url_.rfind("https://", 0) == 0),
          listener_(std::move(listener)),
          control_(dispatch_queue_create("AVGStreamerBackend.session", nullptr)) {}

    ~GStreamerSession() override {
        if (preroll_) gstreamerPlaybacks().close(url_, preroll_);
        if (ticker_) dispatch_source_cancel(ticker_);
        std::vector<std::function<void(bool)>> seeks;
        {
            std::lock_guard lock(mutex_);
            seeks.swap(seeks_);
        }
        for (auto& s : seeks)
            if (s) s(false);
        // Letting the pipeline go returns at once: it stops on a thread of its own.
    }

    bool open(const AVGStreamerBackend::Options& options, std::string* error) {
        std::weak_ptr<GStreamerSession> weak = shared_from_this();
        preroll_ = gstreamerPlaybacks().begin(url_);
        // A network file is kept as it loads, so that its loaded ranges are known.
        auto pipeline = MPPlaybackPipeline::create(
            url_, {options.unsynchronised, options.fakeAudio, network_},
            [weak](const MPPlaybackPipeline::Event& event) {
                if (auto self = weak.lock()) self->post([event](GStreamerSession& s) { s.handleEvent(event); });
            },
            [weak] {
                if (auto self = weak.lock()) self->report({Event::FrameAvailable});
            },
            error);
        if (!pipeline) {
            gstreamerPlaybacks().end(preroll_, std::nullopt);
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            pipeline_ = std::move(pipeline);
        }
        // Reports that came while the pipeline was being made.
        post([](GStreamerSession& s) { s.handleEarlyEvents(); });
        ticker_ = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, control_);
        const auto interval = static_cast<uint64_t>(AVGStreamerBackend::kProgressInterval * NSEC_PER_SEC);
        dispatch_source_set_timer(ticker_, dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(interval)), interval, interval / 10);
        dispatch_source_set_event_handler(ticker_, [weak] {
            if (auto self = weak.lock()) self->tick();
        });
        dispatch_resume(ticker_);
        return true;
    }

    void setRate(float rate) override {
        {
            std::lock_guard lock(mutex_);
            rate_ = rate;
        }
        post([](GStreamerSession& s) { s.applyRate(); });
    }

    void seek(double seconds, std::function<void(bool)> done) override {
        std::vector<std::function<void(bool)>> replaced;
        const double target = std::max(0.0, seconds);
        {
            std::lock_guard lock(mutex_);
            replaced.swap(seeks_);
            if (done) seeks_.push_back(std::move(done));
            time_ = target;
        }
        for (auto& r : replaced)
            if (r) r(false);
        post([target](GStreamerSession& s) { s.startSeek(target); });
    }

    double currentTime() const override {
        std::lock_guard lock(mutex_);
        return time_;
    }

    void setVolume(float volume) override {
        post([volume](GStreamerSession& s) { s.pipeline()->setVolume(volume); });
    }

    bool isPlaybackLikelyToKeepUp() const override {
        std::lock_guard lock(mutex_);
        return ready_ && buffering_ >= 100;
    }

    bool isPlaybackBufferEmpty() const override {
        std::lock_guard lock(mutex_);
        return !ready_ || buffering_ == 0;
    }

    std::vector<CMTimeRange> loadedTimeRanges() const override {
        std::lock_guard lock(mutex_);
        if (!ready_) return {};
        if (loadedKnown_) {
            std::vector<CMTimeRange> ranges;
            for (auto [start, end] : loaded_)
                ranges.push_back(CMTimeRangeMake(CMTimeMakeWithSeconds(start, kCMTimeNanosecondScale),
                                                 CMTimeMakeWithSeconds(end - start, kCMTimeNanosecondScale)));
            return ranges;
        }
        // A local file that tells nothing of its buffering is reachable as a whole; a network file is
        // loaded only as far as the query says.
        if (network_ || !(duration_ > 0)) return {};
        return {CMTimeRangeMake(kCMTimeZero, CMTimeMakeWithSeconds(duration_, kCMTimeNanosecondScale))};
    }

    CGSize presentationSize() const override {
        std::lock_guard lock(mutex_);
        return size_;
    }

    void setTrackEnabled(int32_t trackID, bool enabled) override {
        (void)trackID;  // only whole kinds can be turned off: the picture
        post([enabled](GStreamerSession& s) { s.pipeline()->setVideoEnabled(enabled); });
    }

    void selectAudioStream(int index) override {
        {
            std::lock_guard lock(mutex_);
            audioStream_ = index;
        }
        post([](GStreamerSession& s) { s.applyAudioStream(); });
    }

    std::string audioLanguage() const override {
        std::lock_guard lock(mutex_);
        return audioLanguage_;
    }

    CGImageRef takeFrame(double* time) override {
        // The frame slot has a lock of its own and never calls into GStreamer.
        MPPlaybackPipeline* pipeline = nullptr;
        {
            std::lock_guard lock(mutex_);
            pipeline = pipeline_.get();
        }
        if (!pipeline) return nullptr;
        std::optional<MPPlaybackPipeline::Frame> frame = pipeline->takeFrame();
        if (!frame) return nullptr;
        bool sizeChanged = false;
        {
            std::lock_guard lock(mutex_);
            const CGSize size{static_cast<double>(frame->width), static_cast<double>(frame->height)};
            sizeChanged = !(size == size_);
            size_ = size;
        }
        if (sizeChanged) report({Event::PresentationSizeChanged});
        if (time) *time = frame->time;
        return gstreamerImage(*frame);
    }

    void dropFrame() override {
        MPPlaybackPipeline* pipeline = nullptr;
        {
            std::lock_guard lock(mutex_);
            pipeline = pipeline_.get();
        }
        if (pipeline) pipeline->dropFrame();
    }

private:
    void report(const Report& r) {
        if (listener_) listener_(r);
    }

    // The first preroll is over (or never comes): describing the file may go ahead, with what the
    // pipeline knows of it by then. On the session's queue.
    void endPreroll(bool prerolled) {
        if (!preroll_ || prerollEnded_) return;
        prerollEnded_ = true;
        gstreamerPlaybacks().end(preroll_, prerolled ? pipeline()->playingInfo() : std::nullopt);
    }

    // Runs `work` on the session's queue while the session lives.
    void post(std::function<void(GStreamerSession&)> work) {
        std::weak_ptr<GStreamerSession> weak = shared_from_this();
        dispatch_async(control_, [weak, work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    }

    // On the session's queue from here on: the pipeline is set (open() succeeded before any post).
    MPPlaybackPipeline* pipeline() const {
        std::lock_guard lock(mutex_);
        return pipeline_.get();
    }

    void applyRate() {
        float rate;
        bool ready, ended, stepping;
        {
            std::lock_guard lock(mutex_);
            rate = rate_;
            ready = ready_;
            if (rate >= 0) stepping_ = false;
            if (rate < 0) ended_ = false;  // backwards from the end
            ended = ended_;
            stepping = stepping_;
        }
        if (!ready) return;  // applied once the pipeline has prerolled
        auto* p = pipeline();
        if (rate > 0) {
            p->setRate(rate);
            if (!ended) p->play();
        } else if (rate < 0 && !stepping && p->setRate(rate)) {
            // Backwards where the demuxer plays backwards.
            p->play();
        } else if (rate < 0) {
            // Elsewhere in steps: the picture paused at each, a seek back every tick.
            {
                std::lock_guard lock(mutex_);
                if (!stepping_) lastStep_ = std::chrono::steady_clock::now();
                stepping_ = true;
            }
            p->pause();
        } else {
            p->pause();
        }
    }

    // One step backwards: a seek as far back as the rate has gone since the last one, once the
    // previous step has settled. On the session's queue, from the ticker.
    void stepBackwards() {
        double from, to;
        {
            std::lock_guard lock(mutex_);
            if (!stepping_ || seeking_ || rate_ >= 0) return;
            const auto now = std::chrono::steady_clock::now();
            const double elapsed = std::chrono::duration<double>(now - lastStep_).count();
            lastStep_ = now;
            from = time_;
            to = std::max(0.0, time_ + static_cast<double>(rate_) * elapsed);
            if (!(to < from)) return;
            time_ = to;
            seeking_ = true;
            stepSeek_ = true;
        }
        report({Event::TimeAdvanced, {}, from, to});
        pipeline()->seek(to);
    }

    // playbin knows its audio streams once prerolled; the choice waits until then.
    void applyAudioStream() {
        int wanted;
        {
            std::lock_guard lock(mutex_);
            if (!ready_) return;
            wanted = audioStream_;
        }
        auto* p = pipeline();
        if (wanted >= 0 && p->audioStream() != wanted) p->setAudioStream(wanted);
        const std::string language = p->audioLanguage();
        std::lock_guard lock(mutex_);
        audioLanguage_ = language;
    }

    void startSeek(double target) {
        {
            std::lock_guard lock(mutex_);
            ended_ = false;
            if (!ready_) {
                pendingSeek_ = target;
                return;
            }
            seeking_ = true;
            stepSeek_ = false;
            lastStep_ = std::chrono::steady_clock::now();
        }
        pipeline()->seek(target);
    }

    void handleEarlyEvents() {
        std::vector<MPPlaybackPipeline::Event> early;
        {
            std::lock_guard lock(mutex_);
            early.swap(early_);
        }
        for (auto& e : early) handleOne(e);
    }

    void handleEvent(const MPPlaybackPipeline::Event& event) {
        {
            std::lock_guard lock(mutex_);
            if (!pipeline_) {
                early_.push_back(event);
                return;
            }
        }
        handleEarlyEvents();
        handleOne(event);
    }

    void handleOne(const MPPlaybackPipeline::Event& event) {
        auto* p = pipeline();
        std::vector<Report> reports;
        std::vector<std::function<void(bool)>> finished;
        bool apply = false;
        std::optional<double> seekNow;
        switch (event.kind) {
        case MPPlaybackPipeline::Event::Settled: {
            const auto duration = p->duration();
            const auto position = p->position();
            std::lock_guard lock(mutex_);
            if (duration) duration_ = *duration;
            if (!ready_) {
                ready_ = true;
                if (pendingSeek_ > 0) {
                    seeking_ = true;
                    seekNow = pendingSeek_;
                    pendingSeek_ = 0;
                    break;  // ready once the first seek has settled
                }
                readyLocked(reports);
                apply = true;
            } else if (stepSeek_) {
                // A step backwards settled: the time is already where it went.
                stepSeek_ = false;
                seeking_ = false;
            } else {
                if (seeking_) {
                    seeking_ = false;
                    if (position) time_ = *position;
                    finished.swap(seeks_);
                    if (!announced_) readyLocked(reports);
                }
                apply = true;
            }
            break;
        }
        case MPPlaybackPipeline::Event::EndOfStream: {
            const auto duration = p->duration();
            std::lock_guard lock(mutex_);
            if (p->playbackRate() < 0) {
                // Played backwards to the start: it waits there, paused, for the next rate.
                if (time_ > 0) reports.push_back({Event::TimeAdvanced, {}, time_, 0});
                time_ = 0;
                break;
            }
            if (!ended_) {
                ended_ = true;
                if (duration) {
                    reports.push_back({Event::TimeAdvanced, {}, time_, *duration});
                    time_ = *duration;
                }
                reports.push_back({Event::Ended});
            }
            break;
        }
        case MPPlaybackPipeline::Event::Error: {
            std::lock_guard lock(mutex_);
            finished.swap(seeks_);
            seeking_ = false;
            if (!announced_) {
                failed_ = true;
                reports.push_back({Event::Failed, gstreamerError(AVErrorFileFormatNotRecognized, event.message)});
            } else {
                reports.push_back({Event::FailedToPlayToEnd, gstreamerError(AVErrorDecodeFailed, event.message)});
            }
            break;
        }
        case MPPlaybackPipeline::Event::Buffering: {
            std::lock_guard lock(mutex_);
            const int before = buffering_;
            buffering_ = event.percent;
            if ((before >= 100) != (buffering_ >= 100) || (before == 0) != (buffering_ == 0)) {
                reports.push_back({Event::BufferChanged});
                if (buffering_ < 100 && rate_ != 0 && announced_) reports.push_back({Event::Stalled});
            }
            break;
        }
        }
        if (seekNow) p->seek(*seekNow);
        // Ready comes with what is loaded by then.
        if (!reports.empty() && reports.front().event == Event::Ready) updateLoadedRanges();
        if (apply) {
            applyAudioStream();
            applyRate();
        }
        if (event.kind == MPPlaybackPipeline::Event::Error) endPreroll(false);
        else if (ready()) endPreroll(true);
        for (auto& f : finished)
            if (f) f(event.kind != MPPlaybackPipeline::Event::Error);
        for (auto& r : reports) report(r);
    }

    bool ready() const {
        std::lock_guard lock(mutex_);
        return ready_;
    }

    void readyLocked(std::vector<Report>& reports) {
        announced_ = true;
        reports.push_back({Event::Ready});
        reports.push_back({Event::BufferChanged});
        reports.push_back({Event::LoadedRangesChanged});
    }

    // What is loaded, as GStreamer's buffering query tells it; whether that changed.
    bool updateLoadedRanges() {
        const auto ranges = pipeline()->bufferedRanges();
        if (!ranges) return false;
        std::lock_guard lock(mutex_);
        const bool changed = !loadedKnown_ || *ranges != loaded_;
        loadedKnown_ = true;
        loaded_ = *ranges;
        return changed;
    }

    void tick() {
        bool playing, stepping;
        {
            std::lock_guard lock(mutex_);
            if (!pipeline_ || !announced_ || failed_) return;
            playing = !seeking_ && !ended_ && rate_ != 0;
            stepping = stepping_;
        }
        // Loading goes on while paused.
        if (updateLoadedRanges()) report({Event::LoadedRangesChanged});
        if (stepping) return stepBackwards();
        if (!playing) return;
        const auto p = pipeline()->position();
        Report r{Event::TimeAdvanced};
        {
            std::lock_guard lock(mutex_);
            const bool backwards = rate_ < 0;
            if (!p || seeking_ || (backwards ? *p >= time_ : *p <= time_)) return;
            r.from = time_;
            r.to = *p;
            time_ = *p;
        }
        report(r);
    }

    const std::string url_;
    const bool network_;
    const Listener listener_;
    const dispatch_queue_t control_;
    mutable std::mutex mutex_;
    std::unique_ptr<MPPlaybackPipeline> pipeline_;
    dispatch_source_t ticker_;
    bool ready_ = false, announced_ = false, seeking_ = false, ended_ = false, failed_ = false;
    double time_ = 0, pendingSeek_ = 0, duration_ = 0;
    float rate_ = 0;
    int buffering_ = 100;
    bool loadedKnown_ = false;
    std::vector<std::pair<double, double>> loaded_;
    int audioStream_ = -1;
    std::string audioLanguage_;
    CGSize size_;
    std::vector<std::function<void(bool)>> seeks_;
    std::vector<MPPlaybackPipeline::Event> early_;
    std::shared_ptr<GStreamerPlaybacks::Preroll> preroll_;
    bool prerollEnded_ = false;  // on the session's queue
    // Backwards in steps (the demuxer refused a backwards rate): the step seek in flight, and when
    // the last step was taken.
    bool stepping_ = false, stepSeek_ = false;
    std::chrono::steady_clock::time_point lastStep_;
};

// A session that could not even be made: it reports its failure and does nothing else.
class GStreamerFailedSession : public AVMediaSession {
public:
    void setRate(float) override {}
    void seek(double, std::function<void(bool)> done) override {
        if (done) done(false);
    }
    double currentTime() const override { return 0; }
    void setVolume(float) override {}
    bool isPlaybackLikelyToKeepUp() const override { return false; }
    bool isPlaybackBufferEmpty() const override { return true; }
    std::vector<CMTimeRange> loadedTimeRanges() const override { return {}; }
    CGSize presentationSize() const override { return {}; }
    void setTrackEnabled(int32_t, bool) override {}
    void selectAudioStream(int) override {}
    std::string audioLanguage() const override { return {}; }
    CGImageRef takeFrame(double*) override { return nullptr; }
};

}  // namespace

void AVGStreamerBackend::describe(const std::string& url, DescribeHandler done) {
    // The discoverer blocks: it runs on a worker.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [url, options = options_, done = std::move(done)] {
        // A file being played is described from its playback; any other (or one whose playback
        // could not tell, such as a failed one, whose error the discoverer then gives) by the
        // discoverer.
        std::string error;
        // A file refused as it is (a pipe, a device) is said at once: no playback of it
        // is waited for.
        if (!MPPlaybackPipeline::checkLocalFile(url, &error))
            return done(std::nullopt, gstreamerError(AVErrorFileFormatNotRecognized, error));
        std::optional<MPPlaybackPipeline::MediaInfo> info;
        AVChapterReader::Result chapters;
        {
            // Every wait here (for the playback's preroll, the discoverer, the chapters' download)
            // holds this worker: the pool starts another in its place. Without that, on a machine of
            // one or two processors, the playback's own reports (its preroll among them, queued for
            // a worker) waited behind this very wait until it gave up, ten seconds later.
            WorkerPool::BlockingScope blocking;
            info = gstreamerPlaybacks().waitForInfo(url, options.playbackOpenSeconds, options.prerollSeconds);
            if (!info) info = MPPlaybackPipeline::describe(url, kGStreamerDescribeTimeout, &error);
            if (info) chapters = AVChapterReader::readURL(url);
        }
        if (!info) return done(std::nullopt, gstreamerError(AVErrorFileFormatNotRecognized, error));
        AVMediaDescription description;
        description.duration = info->duration;
        int32_t id = 1;
        for (auto& t : info->tracks) {
            AVMediaTrackDescription track;
            track.trackID = id++;
            track.languageCode = t.language;
            if (t.kind == "video") {
                track.mediaType = AVMediaTypeVideo;
                track.naturalSize = {static_cast<double>(t.width), static_cast<double>(t.height)};
            } else if (t.kind == "audio") {
                track.mediaType = AVMediaTypeAudio;
            } else if (t.kind == "subtitle") {
                track.mediaType = AVMediaTypeSubtitle;
            } else {
                continue;
            }
            description.tracks.push_back(std::move(track));
        }
        // GStreamer may name no language for an MP4's subtitle tracks: the file's own track headers
        // do, in the same order.
        size_t subtitle = 0;
        for (auto& track : description.tracks) {
            if (track.mediaType != AVMediaTypeSubtitle) continue;
            if (track.languageCode.empty() && subtitle < chapters.subtitles.size())
                track.languageCode = chapters.subtitles[subtitle].locale;
            ++subtitle;
        }
        description.chapterLocales = std::move(chapters.locales);
        description.chapterGroups = std::move(chapters.groups);
        description.metadata = std::move(chapters.metadata);
        // GStreamer passes over a video track much shorter than the movie (it takes it for a preview
        // picture), so a file of one picture and a sound track plays as sound alone: that picture,
        // decoded from the track itself, is then what the file shows, in place of its cover.
        const bool video = std::any_of(description.tracks.begin(), description.tracks.end(),
                                       [](const AVMediaTrackDescription& track) { return track.mediaType == AVMediaTypeVideo; });
        if (!video && chapters.firstVideoSample) {
            std::string decodeError;
            std::optional<MPPlaybackPipeline::Frame> frame;
            {
                WorkerPool::BlockingScope blocking;
                const auto& sample = *chapters.firstVideoSample;
                frame = MPPlaybackPipeline::decodeSample(sample.format, sample.configuration, sample.bytes, &decodeError);
            }
            CGImageRef image = frame ? gstreamerImage(*frame) : nullptr;
            if (auto png = image ? ImageIOEncodePNG(image) : std::nullopt) {
                std::erase_if(description.metadata, [](const auto& item) { return item->commonKey == AVMetadataCommonKeyArtwork; });
                auto picture = std::make_shared<AVMetadataItem>();
                picture->commonKey = AVMetadataCommonKeyArtwork;
                picture->value = Value(Value::Data(std::move(*png)));
                description.metadata.push_back(std::move(picture));
            } else {
                NSLog("The picture of %@'s video track could not be shown: %@", url,
                      decodeError.empty() ? std::string("it could not be made an image") : decodeError);
            }
        }
        done(std::move(description), {});
    });
}

std::shared_ptr<AVMediaSession> AVGStreamerBackend::openSession(const std::string& url, AVMediaSession::Listener listener) {
    auto session = std::make_shared<GStreamerSession>(url, listener);
    std::string error;
    if (session->open(options_, &error)) return session;
    if (listener) listener({AVMediaSession::Event::Failed, gstreamerError(AVErrorUnknown, error)});
    return std::make_shared<GStreamerFailedSession>();
}

CGImageRef AVGStreamerBackend::copyImage(const std::string& url, double seconds, CGSize maxSize, double* actualTime,
                                         NSError* error) {
    std::string message;
    auto frame = MPPlaybackPipeline::copyFrame(url, seconds, static_cast<int>(maxSize.width), static_cast<int>(maxSize.height),
                                               actualTime, &message);
    if (!frame) {
        if (error) *error = gstreamerError(AVErrorDecodeFailed, message);
        return nullptr;
    }
    return gstreamerImage(*frame);
}
