/*
 * Keeps the subtitle tracks of one file with the chosen option, and writes the cue for the playing
 * time into a label. choose() starts a background read when the tracks are not held yet, and
 * setTracks() receives the result on the main queue. update() picks the line and forgets the
 * tracks when the file changes.
 */
#include "Player/MediaPlayerSubtitles.h"

#include "Dispatch/Dispatch.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"

MediaPlayerSubtitles::MediaPlayerSubtitles() : label_(std::make_shared<UILabel>(CGRectZero)) {
    label_->setFont(UIFont::boldSystemFontOfSize(18));
    label_->setTextColor(UIColor::whiteColor());
    label_->setShadowColor(UIColor::colorWithWhite_alpha(0, 0.9));
    label_->setShadowOffset(CGSizeMake(0, 1));
    label_->setTextAlignment(NSTextAlignmentCenter);
    label_->setBackgroundColor(nullptr);
    label_->setUserInteractionEnabled(false);
}

void MediaPlayerSubtitles::setTracks(const std::string& url, std::vector<AVChapterReader::SubtitleTrack> tracks) {
    // Set before update(), which would otherwise see a new file and clear the tracks. The last
    // known time lets the line appear without waiting for the next update.
    url_ = url;
    tracks_ = std::move(tracks);
    update(url_, lastTime_);
}

void MediaPlayerSubtitles::choose(const std::string& url, const std::optional<AVMediaSelectionOption>& option) {
    option_ = option;
    // The option is already stored, so a choice made during a read takes effect when that read
    // finishes; only one read runs at a time.
    if (!option || (url == url_ && !tracks_.empty()) || reading_) return update(url, lastTime_);
    reading_ = true;
    std::weak_ptr<MediaPlayerSubtitles> weak = shared_from_this();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, url] {
        auto result = std::make_shared<AVChapterReader::Result>(AVChapterReader::readURL(url));
        dispatch_async(dispatch_get_main_queue(), [weak, url, result] {
            auto self = weak.lock();
            if (!self) return;
            self->reading_ = false;
            self->setTracks(url, std::move(result->subtitles));
        });
    });
}

void MediaPlayerSubtitles::update(const std::string& url, double seconds) {
    lastTime_ = seconds;
    // During a read the URL is left for setTracks() to set. The first file seen keeps a choice
    // already made; a later change of file drops it.
    if (url != url_ && !reading_) {
        tracks_.clear();
        if (!url_.empty()) option_.reset();
        url_ = url;
    }
    std::string line;
    if (option_) {
        const CMTime now = CMTimeMakeWithSeconds(seconds, 600);
        for (const auto& track : tracks_) {
            // The file's track, by its number, else by its language.
            const bool same = static_cast<int32_t>(track.trackID) == option_->trackID ||
                              (!option_->languageCode.empty() && track.locale == AVChapterReader::localeForLanguageCode(option_->languageCode));
            if (!same) continue;
            for (const auto& cue : track.cues)
                if (CMTimeRangeContainsTime(cue.timeRange, now) && !cue.items.empty()) line = cue.items.front()->stringValue();
            // The first matching track in file order is used, even if it has no cue at this time.
            break;
        }
    }
    label_->setText(line);
}
