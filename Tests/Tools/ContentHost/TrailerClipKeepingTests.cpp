// How the host keeps its sample trailers: only whole files under a clip's name, a kept file cut short
// made again, and the clips made ahead of the first request, in a folder of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "ContentHost/CachedMediaFiles.h"
#include "ContentHost/TrailerClipPreparer.h"
#include "ContentHost/TrailerClips.h"
#include "Support/ContentHostFixture.h"
#include "Support/TemporaryDirectory.h"

namespace {

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files in `folder` whose names are not `kept` (a part left behind, say).
std::vector<std::string> filesBesides(const std::string& folder, const std::string& kept) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename() != kept) names.push_back(entry.path().filename().string());
    return names;
}

using TrailerClipWholenessTest = ContentHostTest;

TEST_F(TrailerClipWholenessTest, TellsAWholeClipFromOneCutShortOrNeverFinished) {
    const auto fetched = fetch("/videos/" + host().catalogue().movies().front().uid + "/1/320p.m4v");
    ASSERT_EQ(fetched.status, 200);
    const std::string& clip = fetched.body;
    ASSERT_GT(clip.size(), 1000u);
    // The segment's length, 8 bytes after its 4-byte ID, set to "unknown": a muxer that never finished.
    std::string unfinished = clip;
    const size_t segment = unfinished.find(std::string("\x18\x53\x80\x67", 4));
    ASSERT_NE(segment, std::string::npos);
    unfinished.replace(segment + 4, 8, std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));

    struct Case {
        const char* name;
        std::string bytes;
        bool whole;
    };
    const Case cases[] = {
        {"whole", clip, true},
        {"one byte short", clip.substr(0, clip.size() - 1), false},
        {"half", clip.substr(0, clip.size() / 2), false},
        {"header only", clip.substr(0, segment), false},
        {"one byte too many", clip + "x", false},
        {"length never written", unfinished, false},
        {"empty", "", false},
        {"not WebM", std::string(64, '\xFF'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(TrailerClips::isWholeClip(c.bytes), c.whole) << c.name;
}

// Whole, for these tests: ends with "END".
bool endsWell(const std::string& bytes) { return bytes.size() >= 3 && bytes.substr(bytes.size() - 3) == "END"; }

TEST(CachedMediaFilesTest, AKeptFileCutShortIsMadeAgainAndAWholeOneIsOnlyRead) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("clips/a.webm");
    CachedMediaFiles files;
    int made = 0;
    auto maker = [&](const std::string& part, std::string*) {
        ++made;
        writeFile(part, "clip " + std::to_string(made) + " END");
        return true;
    };
    std::filesystem::create_directories(folder.pathFor("clips"));
    writeFile(path, "clip 0 E");  // cut short by a crash
    std::string error;
    auto bytes = files.file(path, maker, &error, endsWell);
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(*bytes, "clip 1 END");
    EXPECT_EQ(readFile(path), "clip 1 END");

    CachedMediaFiles another;  // another run finds the whole file and only reads it
    bytes = another.file(path, maker, &error, endsWell);
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(*bytes, "clip 1 END");
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(filesBesides(folder.pathFor("clips"), "a.webm").empty());
}

TEST(CachedMediaFilesTest, AFileMadeIncompleteNeverTakesTheName) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("clips/b.webm");
    CachedMediaFiles files;
    std::string error;
    auto bytes = files.file(
        path,
        [](const std::string& part, std::string*) {
            writeFile(part, "clip cut sh");
            return true;
        },
        &error, endsWell);
    EXPECT_FALSE(bytes);
    EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
    EXPECT_TRUE(filesBesides(folder.pathFor("clips"), "").empty()) << ::testing::PrintToString(filesBesides(folder.pathFor("clips"), ""));
}

TEST(TrailerClipPreparerTest, MakesTheClipsAheadOfTheFirstRequest) {
    TemporaryDirectory folder;
    TrailerClips clips(folder.pathFor("clips"));
    TrailerClipPreparer preparer(clips, {TrailerClips::Quality::Low320});
    ASSERT_TRUE(preparer.waitUntilDone(300));
    const std::string kept = readFile(clips.pathFor(TrailerClips::Quality::Low320));
    EXPECT_TRUE(TrailerClips::isWholeClip(kept));
    // The request finds it made: it is served without another encoding (the same bytes, at once).
    const auto began = std::chrono::steady_clock::now();
    std::string error;
    auto served = clips.clip(TrailerClips::Quality::Low320, &error);
    ASSERT_TRUE(served) << error;
    EXPECT_EQ(*served, kept);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 1);
}

TEST(TrailerClipPreparerTest, LettingItGoGivesUpTheEncodingAndLeavesNothingBehind) {
    TemporaryDirectory folder;
    const std::string clipsFolder = folder.pathFor("clips");
    TrailerClips clips(clipsFolder);
    const auto began = std::chrono::steady_clock::now();
    {
        TrailerClipPreparer preparer(clips, {TrailerClips::Quality::HD720, TrailerClips::Quality::SD480});
    }
    // An encoding of the 720p clip takes seconds; giving it up, a moment.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 3);
    EXPECT_FALSE(std::filesystem::exists(clips.pathFor(TrailerClips::Quality::HD720)));
    EXPECT_TRUE(filesBesides(clipsFolder, "").empty()) << ::testing::PrintToString(filesBesides(clipsFolder, ""));
}

}  // namespace
