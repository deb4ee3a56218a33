#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVChapterReader.h"
#include "UIKit/UILabel.h"

// The chosen subtitle track's line at the playing time, in `label` (the screen places it over the
// picture). The tracks are read from the playing file (off the main thread: it may come over HTTP) when
// a track of it is first chosen.
class MediaPlayerSubtitles : public std::enable_shared_from_this<MediaPlayerSubtitles> {
public:
    MediaPlayerSubtitles();

    const std::shared_ptr<UILabel>& label() const { return label_; }
    // A track of the file at `url`, or none.
    void choose(const std::string& url, const std::optional<AVMediaSelectionOption>& option);
    // The tracks of `url` (for tests and callers that read them already).
    void setTracks(const std::string& url, std::vector<AVChapterReader::SubtitleTrack> tracks);
    // The line at `seconds` of the file at `url` (another file: no line, and its tracks are forgotten).
    void update(const std::string& url, double seconds);

private:
    std::shared_ptr<UILabel> label_;
    std::string url_;
    std::vector<AVChapterReader::SubtitleTrack> tracks_;
    std::optional<AVMediaSelectionOption> option_;
    bool reading_ = false;
    double lastTime_ = 0;
};
