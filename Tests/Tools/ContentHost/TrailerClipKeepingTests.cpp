// How the host keeps its sample trailers: only whole files under a clip's name, a kept file cut short
// made again, and the clips made ahead of the first request, in a folder of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ContentHost/CachedMediaFiles.h"
#include "ContentHost/SampleMedia.h"
#include "ContentHost/TrailerClipPreparer.h"
#include "ContentHost/TrailerClips.h"
#include "Support/ContentHostFixture.h"
#include "Support/FailingOpens.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"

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

// All the bytes of a file the host would send.
std::string contentsOf(const StaticFile& file) {
    std::string bytes(static_cast<size_t>(file.size()), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = file.read(got, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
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
bool endsWell(const StaticFile& file) {
    const std::string bytes = contentsOf(file);
    return bytes.size() >= 3 && bytes.substr(bytes.size() - 3) == "END";
}

// Makes a whole clip, "clip N END", N counting the clips it has made.
auto wholeClipMaker(int& made) {
    return [&made](const std::string& part, std::string*) {
        ++made;
        writeFile(part, "clip " + std::to_string(made) + " END");
        return CachedMediaFiles::Making::Made;
    };
}

TEST(CachedMediaFilesTest, AKeptFileCutShortIsMadeAgainAndAWholeOneIsOnlyRead) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("clips/a.webm");
    CachedMediaFiles files;
    int made = 0;
    const auto maker = wholeClipMaker(made);
    std::filesystem::create_directories(folder.pathFor("clips"));
    writeFile(path, "clip 0 E");  // cut short by a crash
    auto kept = files.file(path, maker, endsWell);
    ASSERT_TRUE(kept.file) << kept.reason;
    EXPECT_EQ(contentsOf(*kept.file), "clip 1 END");
    EXPECT_EQ(readFile(path), "clip 1 END");

    CachedMediaFiles another;  // another run finds the whole file and only reads it
    kept = another.file(path, maker, endsWell);
    ASSERT_TRUE(kept.file) << kept.reason;
    EXPECT_EQ(contentsOf(*kept.file), "clip 1 END");
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(filesBesides(folder.pathFor("clips"), "a.webm").empty());
}

TEST(CachedMediaFilesTest, AFileMadeIncompleteNeverTakesTheName) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("clips/b.webm");
    CachedMediaFiles files;
    auto kept = files.file(
        path,
        [](const std::string& part, std::string*) {
            writeFile(part, "clip cut sh");
            return CachedMediaFiles::Making::Made;
        },
        endsWell);
    EXPECT_FALSE(kept.file);
    EXPECT_NE(kept.reason.find("incomplete"), std::string::npos) << kept.reason;
    EXPECT_TRUE(filesBesides(folder.pathFor("clips"), "").empty()) << ::testing::PrintToString(filesBesides(folder.pathFor("clips"), ""));
}

// A file made whole that cannot be opened again for a passing shortage (no descriptor left) is not
// thrown away as incomplete: the request is told to come back (Busy, which the host answers 503 with
// Retry-After), and the next one opens, checks and keeps the same file without making it again.
TEST(CachedMediaFilesTest, AFileMadeButNotOpenedForWantOfADescriptorIsKeptForTheNextRequest) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("clips/a.webm");
    CachedMediaFiles files;
    int made = 0;
    const auto maker = wholeClipMaker(made);
    // The name the file is made under on this thread ("NAME.part-PID-TID").
    std::ostringstream part;
    part << path << ".part-" << ::getpid() << "-" << std::this_thread::get_id();
    {
        FailingOpens noDescriptor(part.str(), EMFILE);
        const auto refused = files.file(path, maker, endsWell);
        EXPECT_EQ(noDescriptor.failed(), 1);
        EXPECT_FALSE(refused.file);
        EXPECT_EQ(refused.refusal, StaticFile::Refusal::Busy) << refused.reason;
        EXPECT_EQ(readFile(part.str()), "clip 1 END");
    }
    const auto kept = files.file(path, maker, endsWell);
    ASSERT_TRUE(kept.file) << kept.reason;
    EXPECT_EQ(made, 1);
    EXPECT_EQ(contentsOf(*kept.file), "clip 1 END");
    EXPECT_EQ(readFile(path), "clip 1 END");
    EXPECT_TRUE(filesBesides(folder.pathFor("clips"), "a.webm").empty());
}

// A making that takes long (one that never ends is given up only at the encoder's deadline) holds each
// request waiting for it: only a few wait, and those beyond are told to come back at once, so the host's
// other requests keep their workers. Those that waited get the one file made.
TEST(CachedMediaFilesTest, OnlyAFewRequestsWaitForAMakingAndTheRestAreToldToComeBack) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("clips/a.webm");
    CachedMediaFiles files;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> begun;
    std::atomic<int> made = 0;
    const auto slowMaker = [&](const std::string& part, std::string*) {
        if (made++ == 0) {
            begun.set_value();
            released.wait();
        }
        writeFile(part, "clip END");
        return CachedMediaFiles::Making::Made;
    };
    auto making = std::async(std::launch::async, [&] { return files.file(path, slowMaker, endsWell); });
    ASSERT_EQ(begun.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    constexpr size_t kBeyond = 4;
    std::vector<std::future<StaticFile::Opened>> requests;
    for (size_t i = 0; i < CachedMediaFiles::kWaitersAtOnce + kBeyond; ++i)
        requests.push_back(std::async(std::launch::async, [&] { return files.file(path, slowMaker, endsWell); }));
    // Those beyond the few answer without waiting for the making; bounded only so that a regression
    // fails the test instead of hanging it.
    size_t answered = 0;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         answered < kBeyond && std::chrono::steady_clock::now() < deadline;) {
        answered = 0;
        for (auto& r : requests) answered += r.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
    }
    EXPECT_EQ(answered, kBeyond) << "requests beyond the few wait for the making";
    release.set_value();

    size_t busy = 0, kept = 0;
    for (auto& r : requests) {
        const auto opened = r.get();
        if (opened.file) ++kept;
        else if (opened.refusal == StaticFile::Refusal::Busy) ++busy;
    }
    EXPECT_EQ(busy, kBeyond);
    EXPECT_EQ(kept, CachedMediaFiles::kWaitersAtOnce);
    EXPECT_TRUE(making.get().file);
    EXPECT_EQ(made, 1);
    // Once made, every request has it at once.
    EXPECT_TRUE(files.file(path, slowMaker, endsWell).file);
}

// Requests that waited for a making that failed are answered as it was, not each made again in turn:
// a making that cannot succeed (an encoder stuck until its deadline) would hold the last of them for as
// many deadlines.
TEST(CachedMediaFilesTest, RequestsThatWaitedForAMakingThatFailedAreAnsweredAsItWas) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("clips/a.webm");
    CachedMediaFiles files;
    std::promise<void> release, begun;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> makings = 0;
    const auto failingMaker = [&](const std::string&, std::string* error) {
        if (makings++ == 0) {
            begun.set_value();
            released.wait();
        }
        *error = "the encoder took too long";
        return CachedMediaFiles::Making::Failed;
    };
    auto making = std::async(std::launch::async, [&] { return files.file(path, failingMaker, endsWell); });
    ASSERT_EQ(begun.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::vector<std::future<StaticFile::Opened>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(std::async(std::launch::async, [&] { return files.file(path, failingMaker, endsWell); }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (files.waiting() < waiting.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(files.waiting(), waiting.size());
    release.set_value();
    const auto first = making.get();
    ASSERT_FALSE(first.file);
    for (auto& w : waiting) {
        const auto answered = w.get();
        EXPECT_FALSE(answered.file);
        EXPECT_EQ(answered.refusal, first.refusal);
        EXPECT_EQ(answered.reason, first.reason);
    }
    EXPECT_EQ(makings, 1);
    // The next request, after them, tries again.
    EXPECT_FALSE(files.file(path, failingMaker, endsWell).file);
    EXPECT_EQ(makings, 2);
}

// What may lie under a kept file's name that no reader should take: a pipe (opening it waits for a
// writer), a sparse file that says it holds gigabytes (read whole, one took the host past a gigabyte). Each
// is made again in its place without being read, and the made file is sent from the disk, never held whole.
TEST(CachedMediaFilesTest, AKeptFileThatIsNoFileToSendIsMadeAgainInItsPlace) {
    const struct {
        const char* name;
        void (*put)(const std::string& path);
    } cases[] = {
        {"pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        // Sparse, just past the most kept: a host that read it whole again would still end.
        {"sparse, larger than the most kept",
         [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(CachedMediaFiles::kMaxFileBytes + 1)), 0);
             ::close(fd);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        std::filesystem::create_directories(folder.pathFor("clips"));
        const std::string path = folder.pathFor("clips/a.webm");
        c.put(path);
        CachedMediaFiles files;
        int made = 0;
        bool judgedTooLarge = false;
        auto making = std::async(std::launch::async, [&] {
            return files.file(path, wholeClipMaker(made), [&](const StaticFile& file) {
                // Only a file that may be sent is ever judged (this check reads it whole).
                if (file.size() <= CachedMediaFiles::kMaxFileBytes) return endsWell(file);
                judgedTooLarge = true;
                return false;
            });
        });
        // Bounded only so that a host that waits on the pipe fails the test instead of hanging it.
        if (making.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << "the file was still being made after 120 s";
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        auto kept = making.get();
        EXPECT_FALSE(judgedTooLarge);
        ASSERT_TRUE(kept.file) << kept.reason;
        EXPECT_EQ(made, 1);
        EXPECT_EQ(contentsOf(*kept.file), "clip 1 END");
        EXPECT_EQ(readFile(path), "clip 1 END");
    }
}

// A part file is named after the process and thread that write it; a process killed while it wrote
// leaves its part behind. The next file made in the folder removes the parts of processes that have
// ended, and keeps those of any process still running (another program sharing the folder, this one).
TEST(CachedMediaFilesTest, PartsLeftByEndedProcessesAreRemovedBeforeAFileIsMade) {
    TemporaryDirectory folder;
    std::filesystem::create_directories(folder.pathFor("clips"));
    const std::string ended = std::to_string(endedProcess()), self = std::to_string(::getpid());
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {"a.webm.part-" + ended + "-140234", false},
        {"media-video-1.mp4-v2.part-" + ended + "-7", false},
        {"a.webm.part-" + self + "-140234", true},
        {"a.webm.part-1-140234", true},  // a process that runs, whatever program it is
        {"a.webm.part-" + ended, true},  // no thread: not a name this host gives
        {"a.webm.part-x-1", true},
        {"notes.txt", true},
    };
    for (const auto& c : cases) writeFile(folder.pathFor("clips/" + c.name), "part");
    // A folder named like a part is none of the host's.
    std::filesystem::create_directory(folder.pathFor("clips/b.webm.part-" + ended + "-9"));

    CachedMediaFiles files;
    auto kept = files.file(folder.pathFor("clips/c.webm"), [](const std::string& part, std::string*) {
        writeFile(part, "clip END");
        return CachedMediaFiles::Making::Made;
    });
    ASSERT_TRUE(kept.file) << kept.reason;
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(folder.pathFor("clips/" + c.name)), c.kept) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(folder.pathFor("clips/b.webm.part-" + ended + "-9")));
}

TEST(TrailerClipPreparerTest, MakesTheClipsAheadOfTheFirstRequest) {
    TemporaryDirectory folder;
    TrailerClips clips(folder.pathFor("clips"));
    TrailerClipPreparer preparer(clips, {TrailerClips::Quality::Low320});
    ASSERT_TRUE(preparer.waitUntilDone(300));
    const std::string path = clips.pathFor(TrailerClips::Quality::Low320);
    const std::string kept = readFile(path);
    EXPECT_TRUE(TrailerClips::isWholeClip(kept));
    struct stat made {};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    // The request finds it made: it is served without another encoding, the very file made ahead (one
    // made again would have been renamed into its place, a file of its own).
    auto served = clips.clip(TrailerClips::Quality::Low320);
    ASSERT_TRUE(served.file) << served.reason;
    EXPECT_EQ(contentsOf(*served.file), kept);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, made.st_ino);
}

TEST(TrailerClipsTest, AClipMadeAheadIsCopiedRatherThanEncoded) {
    const auto quality = TrailerClips::Quality::Low320;
    // The smallest whole WebM: an empty EBML header, then a segment whose stated length (4) reaches the end.
    const std::string whole = std::string("\x1A\x45\xDF\xA3\x80\x18\x53\x80\x67\x84", 10) + "clip";
    ASSERT_TRUE(TrailerClips::isWholeClip(whole));
    const struct {
        const char* name;
        std::string built;  // empty: the build made none; "pipe": a pipe in its place
        bool served;
    } cases[] = {{"whole", whole, true},
                 {"half made", whole.substr(0, whole.size() - 2), false},
                 {"missing", "", false},
                 {"pipe", "pipe", false}};
    for (const auto& c : cases) {
        TemporaryDirectory folder;
        std::filesystem::create_directories(folder.pathFor("built"));
        const std::string built = folder.pathFor("built/" + TrailerClips::fileName(quality));
        if (c.built == "pipe") {
            // Opened for reading, it would wait for a writer for good.
            ASSERT_EQ(::mkfifo(built.c_str(), 0600), 0);
        } else if (!c.built.empty()) {
            writeFile(built, c.built);
        }
        // No encoding can run (every one fails at once): a clip served came from the built folder, and
        // is kept for later runs like an encoded one.
        TrailerClips clips(folder.pathFor("cache"), folder.pathFor("built"));
        clips.cancelEncodings();
        auto making = std::async(std::launch::async, [&] { return clips.clip(quality); });
        // Bounded only so that a host that waits on the pipe fails the test instead of hanging it.
        if (making.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the clip was still being made after 120 s";
            // A host that opened the pipe and waits for a writer is let go, so the test ends either way.
            const int writer = ::open(built.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        auto served = making.get();
        ASSERT_EQ(static_cast<bool>(served.file), c.served) << c.name << ": " << served.reason;
        if (!served.file) continue;
        EXPECT_EQ(contentsOf(*served.file), whole);
        EXPECT_EQ(readFile(clips.pathFor(quality)), whole);
    }
}

TEST(TrailerClipPreparerTest, LettingItGoGivesUpTheEncodingAndLeavesNothingBehind) {
    TemporaryDirectory folder;
    const std::string clipsFolder = folder.pathFor("clips");
    TrailerClips clips(clipsFolder);
    {
        TrailerClipPreparer preparer(clips, {TrailerClips::Quality::HD720, TrailerClips::Quality::SD480});
    }
    // Let go before the 720p clip was encoded (that takes seconds), the preparer gave the encoding up
    // rather than waiting for it: no clip was kept.
    EXPECT_FALSE(std::filesystem::exists(clips.pathFor(TrailerClips::Quality::HD720)));
    EXPECT_TRUE(filesBesides(clipsFolder, "").empty()) << ::testing::PrintToString(filesBesides(clipsFolder, ""));
}

// How a request for a file being made ended: served, or told to come back (503 with Retry-After), or
// refused otherwise (what it was told).
struct MakingOutcome {
    bool served = false;
    bool comeBack = false;
    std::string told;
};

// One request makes a file that takes seconds to encode while a second waits for that making; then
// the host stops (`giveUp`). Both are told to come back: nothing is wrong with the file, the next run
// makes it. Before, both were answered 500, "could not be made".
template <typename Ask, typename Waiting, typename GiveUp>
void expectAMakingGivenUpTellsItsRequestsToComeBack(Ask ask, Waiting waiting, GiveUp giveUp) {
    auto first = std::async(std::launch::async, ask);
    auto second = std::async(std::launch::async, ask);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waiting() < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(waiting(), 1u) << "no request waited for the other's making";
    giveUp();
    for (auto* request : {&first, &second}) {
        // Bounded only so that a making that is never given up fails the test instead of hanging it.
        ASSERT_EQ(request->wait_for(std::chrono::seconds(300)), std::future_status::ready) << "the making was not given up";
        const MakingOutcome outcome = request->get();
        EXPECT_FALSE(outcome.served) << "made before it was given up: the test needs a longer making";
        EXPECT_TRUE(outcome.comeBack) << outcome.told;
    }
}

TEST(MediaMakingTest, ATrailerClipGivenUpAsTheHostStopsTellsItsRequestsToComeBack) {
    TemporaryDirectory folder;
    TrailerClips clips(folder.pathFor("clips"));
    expectAMakingGivenUpTellsItsRequestsToComeBack(
        [&clips] {
            const auto clip = clips.clip(TrailerClips::Quality::HD720);
            return MakingOutcome{clip.file != nullptr, clip.refusal == StaticFile::Refusal::Busy, clip.reason};
        },
        [&clips] { return clips.waiting(); }, [&clips] { clips.cancelEncodings(); });
}

TEST(MediaMakingTest, ASampleMediaFileGivenUpAsTheHostStopsTellsItsRequestsToComeBack) {
    TemporaryDirectory folder;
    SampleMedia media(folder.pathFor("media"));
    expectAMakingGivenUpTellsItsRequestsToComeBack(
        [&media] {
            const HostAnswer answer = media.answer({"media", "video", "1.mp4"});
            return MakingOutcome{answer.status == 200, answer.status == 503 && answer.retryAfterSeconds > 0,
                                 std::to_string(answer.status) + " " + answer.body};
        },
        [&media] { return media.waiting(); }, [&media] { media.cancelMaking(); });
}

}  // namespace

