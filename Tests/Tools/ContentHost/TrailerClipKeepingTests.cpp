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

TEST(TrailerClipsTest, AClipMadeAheadIsCopiedRatherThanEncoded) {
    const auto quality = TrailerClips::Quality::Low320;
    // The smallest whole WebM: an empty EBML header, then a segment whose stated length (4) reaches the end.
    const std::string whole = std::string("\x1A\x45\xDF\xA3\x80\x18\x53\x80\x67\x84", 10) + "clip";
    ASSERT_TRUE(TrailerClips::isWholeClip(whole));
    const struct {
        const char* name;
        std::string built;  // empty: the build made none
        bool served;
    } cases[] = {{"whole", whole, true}, {"half made", whole.substr(0, whole.size() - 2), false}, {"missing", "", false}};
    for (const auto& c : cases) {
        TemporaryDirectory folder;
        std::filesystem::create_directories(folder.pathFor("built"));
        if (!c.built.empty()) writeFile(folder.pathFor("built/" + TrailerClips::fileName(quality)), c.built);
        // No encoding can run (every one fails at once): a clip served came from the built folder, and
        // is kept for later runs like an encoded one.
        TrailerClips clips(folder.pathFor("cache"), folder.pathFor("built"));
        clips.cancelEncodings();
        std::string error;
        auto served = clips.clip(quality, &error);
        ASSERT_EQ(static_cast<bool>(served), c.served) << c.name << ": " << error;
        if (!served) continue;
        EXPECT_EQ(*served, whole);
        EXPECT_EQ(readFile(clips.pathFor(quality)), whole);
    }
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
