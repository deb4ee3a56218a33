#include "ContentHost/SampleMedia.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "AVFoundation/AVChapterWriter.h"
#include "ContentHost/ImageRenderer.h"
#include "MediaPlayer/MPPlaybackPipeline.h"

namespace {

// Raised when the files' contents change, so that old cached copies are not served.
constexpr int kSampleMediaVersion = 1;
constexpr double kSampleMediaEncodeTimeout = 300;

const char* const kSampleChapterTitles[] = {"Welcome", "Our guest", "Wrapping up"};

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

std::string sampleMediaAudioPipeline(int n) {
    constexpr int kRate = 44100, kBuffer = 4410;
    std::ostringstream d;
    d << "audiotestsrc num-buffers=" << SampleMedia::kAudioSeconds * kRate / kBuffer << " samplesperbuffer=" << kBuffer
      << " wave=sine freq=" << 330 + 110 * n << " volume=0.2 ! audio/x-raw,rate=" << kRate << ",channels=2"
      << " ! audioconvert ! avenc_aac bitrate=64000 ! mp4mux ! filesink name=sink";
    return d.str();
}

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
    json << "]}\n";
    return json.str();
}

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
        for (int n = 1; n <= kAudioItems; ++n)
            if (parts[2] == std::to_string(n) + ".m4a") name = "audio-" + std::to_string(n) + ".m4a";
        type = "audio/mp4";
    }
    if (name.empty()) return notFound();
    std::string error;
    auto bytes = file(name, &error);
    if (!bytes) return {500, "the media could not be made: " + error + "\n", "text/plain; charset=utf-8"};
    return {200, *bytes, type};
}

std::shared_ptr<const std::string> SampleMedia::file(const std::string& name, std::string* error) {
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return !making_[name]; });
    if (auto it = files_.find(name); it != files_.end() && it->second) return it->second;
    making_[name] = true;
    lock.unlock();

    const std::string path = pathFor(name);
    std::string failure;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) make(name, path, &failure);
    std::shared_ptr<const std::string> bytes;
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream body;
        body << in.rdbuf();
        if (!body.str().empty()) bytes = std::make_shared<const std::string>(body.str());
    }
    if (!bytes && failure.empty()) failure = "cannot read " + path;

    lock.lock();
    making_[name] = false;
    files_[name] = bytes;
    made_.notify_all();
    if (!bytes && error) *error = failure;
    return bytes;
}

bool SampleMedia::make(const std::string& name, const std::string& path, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Encoded under a name of this process and thread, then renamed into place.
    std::ostringstream partName;
    partName << path << ".part-" << ::getpid() << "-" << std::this_thread::get_id();
    const std::string part = partName.str();
    const int n = name[6] - '0';
    bool ok = MPPlaybackPipeline::encode(sampleMediaAudioPipeline(n), part, kSampleMediaEncodeTimeout, error);
    if (ok) {
        std::vector<uint8_t> movie;
        if (std::ifstream in(part, std::ios::binary); in) movie.assign(std::istreambuf_iterator<char>(in), {});
        const auto withChapters = AVChapterWriter::addChapters(movie, sampleMediaChapters(n, kAudioSeconds, true));
        if (!withChapters) {
            ok = false;
            if (error) *error = "the encoded file has no movie box";
        } else {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(withChapters->data()), static_cast<std::streamsize>(withChapters->size()));
            ok = static_cast<bool>(out);
        }
    }
    if (ok) {
        std::filesystem::rename(part, path, ec);
        ok = !ec;
        if (ec && error) *error = "cannot keep " + path + ": " + ec.message();
    }
    if (!ok) std::filesystem::remove(part, ec);
    return ok;
}
