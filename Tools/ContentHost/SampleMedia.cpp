/*
 * Answers requests for the host's sample audio and video, making each file when it is first
 * needed. answer() turns the path into one of a fixed set of names and calls file(), where files_
 * runs make() for a copy it does not have yet. make() gets the bare encoding through encodings_,
 * which runs encode(), then adds chapters and subtitles in memory and writes the result to the
 * part path it was given. Once the finished file is open, removeEncoding() drops the encoding
 * behind it. The pipelines watch cancelled_, and encodingsMutex_ guards encodingsRemoved_.
 */
#include "ContentHost/SampleMedia.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "ContentHost/AVChapterWriter.h"
#include "ContentHost/ImageRenderer.h"
#include "ContentHost/TrailerClips.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "System/FileCalls.h"

namespace {

// Raised when the files' contents change, so that old cached copies are not served.
constexpr int kSampleMediaVersion = 2;

// This list and the next are indexed by chapter number, so they need at least kAudioChapters and
// kVideoChapters entries; raise a constant and its list together.
const char* const kSampleChapterTitles[] = {"Welcome", "Our guest", "Wrapping up"};
const char* const kSampleVideoChapterTitles[] = {"Opening", "The journey", "Homecoming"};

// The film's picture: the test pattern with its name and the playing time drawn on.
const TrailerClips::Format kSampleVideoFormat = {SampleMedia::kVideoWidth, SampleMedia::kVideoHeight, 0, "Sample film",
                                                 SampleMedia::kVideoSeconds};
constexpr int kSampleVideoFramesPerSecond = 24;

// Subtitle lines, one every few seconds, in each language the film offers.
struct SampleSubtitleTrack {
    const char* language;
    // sampleVideoCues() spaces the lines by the size of this array, not by how many are filled in,
    // so a track needs all five.
    const char* lines[5];
};
const SampleSubtitleTrack kSampleSubtitleTracks[] = {
    {"eng", {"Where does this road go?", "Nobody knows.", "Then let us find out.", "Look, the sea!", "We are home."}},
    {"fra", {"O\xc3\xb9 va cette route ?", "Personne ne le sait.", "Alors allons voir.", "Regarde, la mer !",
             "Nous sommes rentr\xc3\xa9s."}},
};

std::string sampleMediaTitle(int n) { return "Sample episode " + std::to_string(n); }

std::vector<uint8_t> sampleMediaPicture(int n) {
    ImageRenderer::Drawing drawing;
    drawing.width = 320;
    drawing.height = 320;
    drawing.hue = static_cast<uint32_t>(40 + 90 * n);
    drawing.title = sampleMediaTitle(n);
    drawing.caption = "Chapter art";
    auto image = ImageRenderer::render(drawing);
    if (!image) return {};
    return std::vector<uint8_t>(image->bytes.begin(), image->bytes.end());
}

// Splits the length evenly: 24 seconds over 3 chapters start at 0, 8 and 16. The picture depends
// on the episode alone, so it is rendered once and copied into the chapters.
std::vector<AVChapterWriter::Chapter> sampleMediaChapters(int n, double seconds, bool pictures) {
    std::vector<AVChapterWriter::Chapter> chapters;
    const double length = seconds / SampleMedia::kAudioChapters;
    const auto picture = pictures ? sampleMediaPicture(n) : std::vector<uint8_t>{};
    for (int i = 0; i < SampleMedia::kAudioChapters; ++i) {
        AVChapterWriter::Chapter c;
        c.start = i * length;
        c.duration = length;
        c.title = kSampleChapterTitles[i];
        if (i == 1) c.link = "https://example.com/guest";
        c.picture = picture;
        chapters.push_back(std::move(c));
    }
    return chapters;
}

// The bilingual episode: the chapters' titles in English and in French, each language a chapter
// track of its own, and pictures only from the second chapter on (the picture track starts late).
const char* const kSampleFrenchChapterTitles[] = {"Bienvenue", "Notre invit\xc3\xa9", "Pour finir"};

std::optional<std::vector<uint8_t>> sampleBilingualChapters(const std::vector<uint8_t>& movie) {
    auto english = sampleMediaChapters(1, SampleMedia::kAudioSeconds, true);
    english.front().picture.clear();
    auto french = sampleMediaChapters(1, SampleMedia::kAudioSeconds, false);
    // The French list keeps the timing and the second chapter's link from the same builder and
    // replaces only the titles, so both languages change chapter together.
    for (size_t i = 0; i < french.size(); ++i) french[i].title = kSampleFrenchChapterTitles[i];
    auto withEnglish = AVChapterWriter::addChapters(movie, english, "eng");
    if (!withEnglish) return std::nullopt;
    return AVChapterWriter::addChapters(*withEnglish, french, "fra");
}

std::string sampleMediaAudioPipeline(int n) {
    constexpr int kRate = 44100, kBuffer = 4410;
    std::ostringstream d;
    // A buffer of 4410 frames at 44100 Hz lasts a tenth of a second, so 24 seconds take 24 * 44100
    // / 4410 = 240 buffers, after which the source ends the stream. The pitch tells the episodes
    // apart: 440, 550 and 660 Hz.
    d << "audiotestsrc num-buffers=" << SampleMedia::kAudioSeconds * kRate / kBuffer << " samplesperbuffer=" << kBuffer
      << " wave=sine freq=" << 330 + 110 * n << " volume=0.2 ! audio/x-raw,rate=" << kRate << ",channels=2"
      << " ! audioconvert ! avenc_aac bitrate=64000 ! mp4mux ! encodingfilesink name=sink";
    return d.str();
}

// The film's sound tracks: a quiet tone per language, told apart by its pitch.
struct SampleSoundTrack {
    const char* language;
    int frequency;
};
const SampleSoundTrack kSampleSoundTracks[] = {{"eng", 220}, {"fra", 330}};

// The picture branch creates the muxer under the name "mux", and each sound branch links to it
// with "mux."; the queues let the branches run side by side while the muxer waits for data from
// all of them. The counts give every track 30 seconds: 30 * 24 = 720 frames, and 30 * 44100 / 4410
// = 300 sound buffers. The gop-size of 48 frames spans two seconds.
std::string sampleMediaVideoPipeline() {
    constexpr int kRate = 44100, kBuffer = 4410;
    std::ostringstream d;
    // H.264 through openh264 keeps proper frame times in MP4; the muxer writes each sound track's
    // language from its tags.
    d << "videotestsrc num-buffers=" << SampleMedia::kVideoSeconds * kSampleVideoFramesPerSecond << " pattern=smpte"
      << " ! video/x-raw,format=BGRx,width=" << SampleMedia::kVideoWidth << ",height=" << SampleMedia::kVideoHeight
      << ",framerate=" << kSampleVideoFramesPerSecond << "/1,pixel-aspect-ratio=1/1"
      << " ! cairooverlay name=overlay ! videoconvert ! video/x-raw,format=I420"
      << " ! openh264enc bitrate=500000 gop-size=" << 2 * kSampleVideoFramesPerSecond
      << " ! h264parse ! queue ! mp4mux name=mux ! encodingfilesink name=sink";
    for (const auto& track : kSampleSoundTracks)
        d << " audiotestsrc num-buffers=" << SampleMedia::kVideoSeconds * kRate / kBuffer << " samplesperbuffer=" << kBuffer
          << " wave=sine freq=" << track.frequency << " volume=0.1 ! audio/x-raw,rate=" << kRate << ",channels=2"
          << " ! audioconvert ! avenc_aac bitrate=64000 ! taginject tags=\"language-code=" << track.language
          << "\" ! queue ! mux.";
    return d.str();
}

std::vector<AVChapterWriter::Chapter> sampleVideoChapters() {
    std::vector<AVChapterWriter::Chapter> chapters;
    const double length = static_cast<double>(SampleMedia::kVideoSeconds) / SampleMedia::kVideoChapters;
    for (int i = 0; i < SampleMedia::kVideoChapters; ++i)
        chapters.push_back({i * length, length, kSampleVideoChapterTitles[i], "", {}});
    return chapters;
}

std::vector<AVChapterWriter::Chapter> sampleVideoCues(const SampleSubtitleTrack& track) {
    std::vector<AVChapterWriter::Chapter> cues;
    // Five lines over 30 seconds get 6 seconds each. A line starts half a second into its slot and
    // lasts 5, so the first runs from 0.5 to 5.5 and the last from 24.5 to 29.5, with a second
    // between lines.
    const double every = static_cast<double>(SampleMedia::kVideoSeconds) / std::size(track.lines);
    for (size_t i = 0; i < std::size(track.lines); ++i) cues.push_back({i * every + 0.5, every - 1, track.lines[i], "", {}});
    return cues;
}

// False and errno when the file cannot be written whole.
bool writeSampleFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = FileCalls::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool written =
        FileCalls::writeAll(fd, path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // close() may change errno, so the value left by the write is kept and put back for make(),
    // which sorts it into Busy or Failed.
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return written;
}

// A step of the making that failed: Busy when for a passing reason.
CachedMediaFiles::Making sampleMediaFailure(int failure, const std::string& why, std::string* error) {
    if (error) *error = why + ": " + std::strerror(failure);
    return StaticFile::isPassingFailure(failure) ? CachedMediaFiles::Making::Busy : CachedMediaFiles::Making::Failed;
}

// Escapes quotes and backslashes and copies other bytes unchanged, control characters included, so
// it suits plain titles like those of sampleMediaTitle().
std::string sampleMediaJSONString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string SampleMedia::manifestJSON() {
    std::ostringstream json;
    json << "{\"title\": \"Sample queue\", \"items\": [";
    for (int n = 1; n <= kAudioItems; ++n)
        json << (n > 1 ? ", " : "") << "{\"title\": " << sampleMediaJSONString(sampleMediaTitle(n))
             << ", \"album\": \"Sample show\", \"author\": \"The content host\", \"url\": \"/media/audio/" << n
             << ".m4a\", \"video\": false}";
    json << ", {\"title\": \"Sample film\", \"album\": \"Sample films\", \"author\": \"The content host\", "
            "\"url\": \"/media/video/1.mp4\", \"video\": true}";
    json << "]}\n";
    return json.str();
}

// "audio-2.m4a" becomes "media-audio-2.m4a-v2" in the cache folder. make() and removeEncoding()
// both append ".encoded" to this path for the encoding, and the two must agree or the removal
// would miss it.
std::string SampleMedia::pathFor(const std::string& name) const {
    return cacheDir_ + "/media-" + name + "-v" + std::to_string(kSampleMediaVersion);
}

HostAnswer SampleMedia::answer(const std::vector<std::string_view>& parts) {
    auto notFound = [] { return HostAnswer{404, "no such media\n", "text/plain; charset=utf-8"}; };
    if (parts.size() == 2 && parts[1] == "manifest.json") return {200, manifestJSON(), "application/json; charset=utf-8"};
    if (parts.size() == 2 && parts[1] == "broken.m4a")
        return {200, std::string("This is not a media file, whatever its name says.\n"), "audio/mp4"};
    std::string name, type;
    if (parts.size() == 3 && parts[1] == "audio") {
        // The request text is only compared with the known names; the file name itself is built
        // from n. A number out of range, or a form such as "01.m4a", leaves name empty and gets
        // the 404 below.
        for (int n = 1; n <= kAudioItems; ++n)
            if (parts[2] == std::to_string(n) + ".m4a") name = "audio-" + std::to_string(n) + ".m4a";
        if (parts[2] == "bilingual.m4a") name = "audio-bilingual.m4a";
        type = "audio/mp4";
    } else if (parts.size() == 3 && parts[1] == "video" && parts[2] == "1.mp4") {
        name = "video-1.mp4";
        type = "video/mp4";
    }
    if (name.empty()) return notFound();
    auto opened = file(name);
    if (!opened.file) {
        const std::string asked = "/media/" + std::string(parts[1]) + "/" + std::string(parts[2]);
        HostAnswer refused = opened.refusal == StaticFile::Refusal::Busy
                                 ? HostAnswer::busy(asked + " cannot be made now")
                                 : HostAnswer{500, asked + " could not be made\n", "text/plain; charset=utf-8"};
        refused.logNote = opened.reason;
        return refused;
    }
    HostAnswer answer{200, {}, type};
    answer.file = std::move(opened.file);
    return answer;
}

StaticFile::Opened SampleMedia::file(const std::string& name) {
    auto opened = files_.file(pathFor(name), [this, name](const std::string& part, std::string* e) { return make(name, part, e); });
    // An opened file shows that the finished copy exists. Until then the encoding has to stay, as
    // the next try starts from it.
    if (opened.file) removeEncoding(name);
    return opened;
}

void SampleMedia::removeEncoding(const std::string& name) {
    {
        // The lock covers the set but not the removal on disk, so other requests do not wait for
        // that. Two requests may both try the removal, and inserting a name twice changes nothing.
        std::lock_guard lock(encodingsMutex_);
        if (encodingsRemoved_.count(name) != 0) return;
    }
    // The file made from it is in place, flushed and opened: nothing will read the encoding again.
    // One that cannot be removed now is tried again on the next request.
    if (!encodings_.remove(pathFor(name) + ".encoded")) return;
    std::lock_guard lock(encodingsMutex_);
    encodingsRemoved_.insert(name);
}

bool SampleMedia::encode(const std::string& name, const std::string& part, std::string* error) const {
    if (name.rfind("video-", 0) == 0)
        return MPPlaybackPipeline::encode(sampleMediaVideoPipeline(), part, CachedMediaFiles::kEncodeTimeoutSeconds, error,
                                          [](void* pipeline) { TrailerClips::drawClipOverlayOn(pipeline, kSampleVideoFormat); },
                                          &cancelled_);
    // The episode number is the character after "audio-", at index 6: "audio-3.m4a" gives 3. A
    // single digit is read, so kAudioItems must not exceed 9. The bilingual name has no number
    // there and takes the sound of episode 1.
    const int n = name == "audio-bilingual.m4a" ? 1 : name[6] - '0';
    return MPPlaybackPipeline::encode(sampleMediaAudioPipeline(n), part, CachedMediaFiles::kEncodeTimeoutSeconds, error, {},
                                      &cancelled_);
}

// Works in two stages so that a failure in the second does not cost the encoding again: first the
// encoding, made now or kept from before, then the added tracks and the write to part.
CachedMediaFiles::Making SampleMedia::make(const std::string& name, const std::string& part, std::string* error) {
    const bool video = name.rfind("video-", 0) == 0;
    const bool bilingual = name == "audio-bilingual.m4a";
    const int n = bilingual ? 1 : name[6] - '0';
    const auto encoded = encodings_.file(pathFor(name) + ".encoded", [this, &name](const std::string& encodingPart, std::string* e) {
        const bool made = encode(name, encodingPart, e);
        // The flag is read after encode() returns, so that an encoding stopped by cancelMaking()
        // can be told from one that failed by itself.
        return CachedMediaFiles::making(made, cancelled_.load());
    });
    if (!encoded.file) {
        if (error) *error = encoded.reason;
        // files_ sees only this result, so the reason must be carried over: a cancelled encoding
        // reported as Failed would end as a 500.
        return encoded.refusal == StaticFile::Refusal::Busy ? CachedMediaFiles::Making::Busy : CachedMediaFiles::Making::Failed;
    }
    const std::string bytes = encoded.file->head(static_cast<size_t>(encoded.file->size()));
    if (bytes.size() < encoded.file->size() && encoded.file->readFailure() != 0)
        return sampleMediaFailure(encoded.file->readFailure(), "cannot read the encoding for " + part, error);
    std::optional<std::vector<uint8_t>> movie = std::vector<uint8_t>(bytes.begin(), bytes.end());
    if (video) {
        // Each step works on the movie the previous one returned. After a nullopt the check in the
        // loop skips the remaining subtitles, and the test further down reports the failure.
        movie = AVChapterWriter::addChapters(*movie, sampleVideoChapters());
        for (const auto& track : kSampleSubtitleTracks)
            if (movie) movie = AVChapterWriter::addSubtitles(*movie, sampleVideoCues(track), track.language);
    } else if (bilingual) {
        movie = sampleBilingualChapters(*movie);
    } else {
        movie = AVChapterWriter::addChapters(*movie, sampleMediaChapters(n, kAudioSeconds, true));
    }
    if (!movie) {
        if (error) *error = "the encoded file has no movie box";
        return CachedMediaFiles::Making::Failed;
    }
    if (!writeSampleFile(part, *movie)) return sampleMediaFailure(errno, "cannot write " + part, error);
    return CachedMediaFiles::Making::Made;
}
