// A call that fails for a passing reason (no descriptor left, an I/O error, a full disk) at any step of
// making, checking or keeping one of the host's kept files (a trailer clip, a sample media file) is
// answered 503 with Retry-After, and what was made is kept: the next request is served without making
// it again, and no whole file is ever thrown away or made again over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "ContentHost/TrailerClips.h"
#include "Support/ContentHostFixture.h"
#include "Support/FailingFileCalls.h"
#include "Support/TemporaryDirectory.h"

namespace {

// The smallest whole WebM: an empty EBML header, then a segment whose stated length (4) reaches the end.
const std::string kKeptFileWholeClip = std::string("\x1A\x45\xDF\xA3\x80\x18\x53\x80\x67\x84", 10) + "clip";

std::string keptFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ino_t keptFileInode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool keptFileEndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool keptFileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The files of `folder` written under a part name.
std::vector<std::string> keptFileParts(const std::string& folder) {
    std::vector<std::string> parts;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().find(".part-") != std::string::npos) parts.push_back(entry.path().string());
    return parts;
}

// Whether this process holds a descriptor of the file at `path` (removed or not): a removed file keeps
// its space on the disk while it is open.
bool keptFileHeldOpen(const std::string& path) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (target == path || target == path + " (deleted)") return true;
    }
    return false;
}

// A host whose cache folder is in `folder`, with a whole clip made ahead unless the clip is to be
// encoded, and one kept already when asked.
class KeptFileFailuresTest : public ContentHostTest {
protected:
    const std::string clipName = TrailerClips::fileName(TrailerClips::Quality::Low320);
    std::string clip() { return "/videos/" + host().catalogue().movies().front().uid + "/1/320p.m4v"; }
    static constexpr const char* kMedia = "/media/audio/2.m4a";
    static constexpr const char* kMediaName = "media-audio-2.m4a-v2";

    void startHostIn(const TemporaryDirectory& folder, bool madeAhead, bool keptBefore) {
        std::filesystem::create_directories(folder.pathFor("built"));
        std::filesystem::create_directories(folder.pathFor("cache"));
        if (madeAhead) std::ofstream(folder.pathFor("built/" + clipName), std::ios::binary) << kKeptFileWholeClip;
        if (keptBefore) std::ofstream(folder.pathFor("cache/" + clipName), std::ios::binary) << kKeptFileWholeClip;
        auto options = smallOptions();
        options.cacheDir = folder.pathFor("cache");
        options.builtClipsDir = folder.pathFor("built");
        startHost(options);
    }
    // Where the file asked for is kept.
    std::string keptPathFor(const TemporaryDirectory& folder, const std::string& asked) {
        return folder.pathFor("cache/" + (asked == clip() ? clipName : std::string(kMediaName)));
    }
};

TEST_F(KeptFileFailuresTest, APassingFailureAtAnyStepIsAnsweredBusyAndKeepsWhatWasMade) {
    const std::string clip = this->clip(), media = kMedia, encoding = std::string(kMediaName) + ".encoded.part-";
    const struct {
        const char* name;
        std::string asked;
        bool keptBefore;  // a whole clip is kept under the clip's name already
        FileCall call;
        std::string path;  // the call fails on a path with this in it...
        bool atEnd;        // ...at its end
        int skip;          // the calls on such a path let through before the one that fails
        int error;
        bool encoded = false;  // no clip is made ahead: it is encoded
    } cases[] = {
        {"the kept clip looked at", clip, true, FileCall::Stat, clipName, true, 0, EIO},
        {"the kept clip opened", clip, true, FileCall::Open, clipName, true, 0, EIO},
        {"the kept clip read to check it", clip, true, FileCall::Read, clipName, true, 0, EIO},
        {"the clip made ahead opened", clip, false, FileCall::Open, "built/" + clipName, true, 0, EMFILE},
        {"the copy opened for writing", clip, false, FileCall::Open, clipName + ".part-", false, 0, ENOSPC},
        {"the copy written", clip, false, FileCall::Write, clipName + ".part-", false, 0, ENOSPC},
        {"the file made opened again", clip, false, FileCall::Open, clipName + ".part-", false, 1, EIO},
        {"the file made flushed", clip, false, FileCall::Fsync, clipName + ".part-", false, 0, EIO},
        {"the file made read to check it", clip, false, FileCall::Read, clipName + ".part-", false, 0, EIO},
        {"the file made renamed into place", clip, false, FileCall::Rename, "cache/" + clipName, true, 0, EIO},
        {"the clip's encoding opened for writing", clip, false, FileCall::Open, clipName + ".part-", false, 0, EMFILE, true},
        {"the clip's encoding written", clip, false, FileCall::Write, clipName + ".part-", false, 0, ENOSPC, true},
        {"the media's encoding opened for writing", media, false, FileCall::Open, encoding, false, 0, EMFILE},
        {"the media's encoding written", media, false, FileCall::Write, encoding, false, 0, ENOSPC},
        {"the media's encoding opened again", media, false, FileCall::Open, encoding, false, 1, EMFILE},
        {"the media's encoding read back", media, false, FileCall::Read, encoding, false, 0, EIO},
        {"the media's copy opened for writing", media, false, FileCall::Open, std::string(kMediaName) + ".part-", false, 0, EMFILE},
        {"the media's copy written", media, false, FileCall::Write, std::string(kMediaName) + ".part-", false, 0, ENOSPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        startHostIn(folder, /*madeAhead*/ !c.encoded, c.keptBefore);
        ASSERT_FALSE(HasFatalFailure());
        const std::string kept = keptPathFor(folder, c.asked);
        const ino_t keptInode = keptFileInode(kept);

        // Fails the chosen call once; counts the encodings kept (each renamed into place once).
        auto seen = std::make_shared<std::atomic<int>>(0), failed = std::make_shared<std::atomic<int>>(0),
             encodings = std::make_shared<std::atomic<int>>(0);
        FailingFileCalls failing([&c, root = folder.path(), seen, failed, encodings](FileCall call, const std::string& path) {
            if (path.rfind(root, 0) != 0) return 0;
            if (call == FileCall::Rename && keptFileEndsWith(path, ".encoded")) ++*encodings;
            const bool matches = c.atEnd ? keptFileEndsWith(path, c.path) : path.find(c.path) != std::string::npos;
            if (call != c.call || !matches || (*seen)++ != c.skip) return 0;
            ++*failed;
            return c.error;
        });
        const HostAnswer refused = host().answer(c.asked, c.asked, {}, "127.0.0.1");
        EXPECT_EQ(failed->load(), 1);
        EXPECT_EQ(refused.status, 503) << refused.body << refused.logNote;
        EXPECT_EQ(refused.retryAfterSeconds, 1);
        // The client is told what failed in its own terms, never where the host keeps its files.
        EXPECT_EQ(refused.body.find(folder.path()), std::string::npos) << refused.body;
        EXPECT_NE(refused.logNote.find(folder.path()), std::string::npos) << refused.logNote;
        // Nothing half made ever takes the file's name.
        EXPECT_EQ(keptFileExists(kept), c.keptBefore);

        const HostAnswer served = host().answer(c.asked, c.asked, {}, "127.0.0.1");
        EXPECT_EQ(served.status, 200) << served.body << served.logNote;
        if (!served.file) continue;
        EXPECT_EQ(keptFileParts(folder.pathFor("cache")), std::vector<std::string>{});
        if (c.asked == clip) {
            EXPECT_TRUE(TrailerClips::isWholeClip(keptFileBytes(kept)));
            if (!c.encoded) {
                EXPECT_EQ(keptFileBytes(kept), kKeptFileWholeClip);
            }
            // A whole clip kept before is the very file served, not one made again over it.
            if (c.keptBefore) {
                EXPECT_EQ(keptFileInode(kept), keptInode);
            }
        } else {
            EXPECT_EQ(encodings->load(), 1);
            // The encoding was kept only until the file made from it was in place.
            EXPECT_FALSE(keptFileExists(kept + ".encoded"));
            EXPECT_FALSE(keptFileHeldOpen(kept + ".encoded"));
        }
    }
}

// A lasting failure of an encoder's file (a name it may not write, a call the file's system refuses)
// is answered 500, with the reason in the log, and leaves nothing behind; the next request encodes.
TEST_F(KeptFileFailuresTest, ALastingFailureOfAnEncodersFileIsAnErrorThatLeavesNothingBehind) {
    const struct {
        const char* name;
        std::string asked;
        FileCall call;
        int error;
    } cases[] = {
        {"the clip's encoding opened for writing", clip(), FileCall::Open, EACCES},
        {"the media's encoding written", kMedia, FileCall::Write, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory folder;
        startHostIn(folder, /*madeAhead*/ false, /*keptBefore*/ false);
        ASSERT_FALSE(HasFatalFailure());
        const std::string encodingPart = c.asked == kMedia ? std::string(kMediaName) + ".encoded.part-" : clipName + ".part-";
        // Fails the first such call only.
        auto failed = std::make_shared<std::atomic<bool>>(false);
        FailingFileCalls failing([&c, encodingPart, failed](FileCall call, const std::string& path) {
            if (call != c.call || path.find(encodingPart) == std::string::npos || failed->exchange(true)) return 0;
            return c.error;
        });
        const HostAnswer refused = host().answer(c.asked, c.asked, {}, "127.0.0.1");
        EXPECT_TRUE(failed->load());
        EXPECT_EQ(refused.status, 500) << refused.body << refused.logNote;
        EXPECT_EQ(refused.body.find(folder.path()), std::string::npos) << refused.body;
        EXPECT_NE(refused.logNote.find(std::strerror(c.error)), std::string::npos) << refused.logNote;
        EXPECT_EQ(keptFileParts(folder.pathFor("cache")), std::vector<std::string>{});
        EXPECT_FALSE(keptFileExists(keptPathFor(folder, c.asked)));

        const HostAnswer served = host().answer(c.asked, c.asked, {}, "127.0.0.1");
        EXPECT_EQ(served.status, 200) << served.body << served.logNote;
    }
}

}  // namespace
