#include "Support/FileCallSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "Support/TemporaryDirectory.h"
#include "System/FileCalls.h"

namespace {

// More calls than any store's write makes: a sweep that gets here is a write that never ends.
constexpr int kMostCallsOfOneWrite = 2000;

const char* nameOfFileCall(FileCall call) {
    switch (call) {
    case FileCall::Open: return "open";
    case FileCall::Stat: return "stat";
    case FileCall::Read: return "read";
    case FileCall::Write: return "write";
    case FileCall::Rename: return "rename";
    case FileCall::Fsync: return "fsync";
    case FileCall::Unlink: return "unlink";
    case FileCall::List: return "list";
    case FileCall::MakeFolder: return "mkdir";
    case FileCall::Lock: return "lock";
    case FileCall::Chmod: return "chmod";
    }
    return "?";
}

// The calls of one run on the folder's files: the Nth fails (and, persistent, every one after it).
struct FailingCalls {
    std::mutex mutex;
    std::string folder;
    int failAt = 0;
    bool persistent = false;
    int error = 0;
    int seen = 0;
    int failed = 0;
    std::string firstFailed;  // "stat of /path", for the failure's message

    int answer(FileCall call, const std::string& path) {
        if (path != folder && !path.starts_with(folder + "/")) return 0;
        std::lock_guard lock(mutex);
        ++seen;
        if (seen < failAt || (seen > failAt && !persistent)) return 0;
        if (failed++ == 0) firstFailed = std::string(nameOfFileCall(call)) + " of " + path;
        return error;
    }
};

// Where a loop over N ends: the number of calls a run makes varies (a store's watcher reads between
// its steps), so not at the first run that failed nothing but once several runs in a row failed
// nothing and N is past every call any run made.
struct SweepEnd {
    static constexpr int kQuietRuns = 3;
    int quiet = 0;
    int mostCalls = 0;
    bool reached(int n, const FailingCalls& calls) {
        mostCalls = std::max(mostCalls, calls.seen);
        quiet = calls.failed == 0 ? quiet + 1 : 0;
        return quiet >= kQuietRuns && n > mostCalls;
    }
};

// The temporaries of writes left in the folder (a writer's ".NAME.tmp..." files).
std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> left;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored); !ignored && it != std::filesystem::recursive_directory_iterator();
         it.increment(ignored)) {
        const std::string name = it->path().filename().string();
        if ((name.starts_with(".") && name.find(".tmp") != std::string::npos) || name.starts_with("%tmp-")) left.push_back(it->path().string());
    }
    return left;
}

// Puts each file of `folder` at the end of a chain of more links than the system follows (the chain
// and its end in `aside`), so that every call of the system on it fails (ELOOP), the program's own
// and any that bypasses FileCalls alike. Answers the files chained.
std::vector<std::string> chainFiles(const std::string& folder, const std::string& aside) {
    namespace fs = std::filesystem;
    constexpr int kLinks = 45;
    std::vector<std::string> files;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_regular_file(ignored)) files.push_back(it->path().string());
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string base = aside + "/" + std::to_string(i);
        fs::rename(files[i], base + ".end");
        for (int n = 0; n < kLinks; ++n) fs::create_symlink(n == 0 ? base + ".end" : base + "." + std::to_string(n - 1), base + "." + std::to_string(n));
        fs::create_symlink(base + "." + std::to_string(kLinks - 1), files[i]);
    }
    return files;
}

// Undoes chainFiles: a file still reached through its chain gets its own contents back; one the
// store wrote over its link (replaced) keeps what was written.
void unchainFiles(const std::vector<std::string>& files, const std::string& aside) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string end = aside + "/" + std::to_string(i) + ".end";
        if (fs::is_symlink(fs::symlink_status(files[i], ignored))) fs::rename(end, files[i], ignored);
    }
    for (const auto& entry : fs::directory_iterator(aside, ignored)) fs::remove(entry.path(), ignored);
}

void emptyFolder(const std::string& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace

std::string sweptPropertyList(const std::string& path) {
    NSError error;
    const auto data = NSData::dataWithContentsOfFile(path, &error);
    if (!data) return "(" + error.localizedDescription() + ")";
    const auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(*data, 0, nullptr, &error);
    if (!plist) return "(unreadable: " + error.localizedDescription() + ")";
    return NSString::stringWithFormat("%@", *plist);
}

void sweepFailedFileCalls(const FileCallSweepCase& sweepCase) {
    SCOPED_TRACE(sweepCase.name);
    TemporaryDirectory root;
    const std::string& folder = root.path();

    // What a write leaves when no call fails.
    sweepCase.place(folder);
    const std::string before = sweepCase.stored(folder);
    {
        const auto write = sweepCase.open(folder);
        ASSERT_TRUE(write()) << "the write fails with no call failing";
    }
    const std::string after = sweepCase.stored(folder);
    ASSERT_NE(before, after) << "the write changes nothing to look for";

    // Every call of the system on the store's files failing at once: a call that bypasses FileCalls
    // (which the runs below cannot fail) fails here too, and must not be taken for a missing file.
    {
        SCOPED_TRACE("every call of the system on the store's files failing (a chain of links too long to follow)");
        // A plain folder: a TemporaryDirectory here would move the application's folders out of
        // `root` when it goes, and the stores would then be swept in the user's own.
        TemporaryFolder aside("sweep-aside");
        emptyFolder(folder);
        sweepCase.place(folder);
        const auto chained = chainFiles(folder, aside.path());
        bool said = false;
        {
            const auto write = sweepCase.open(folder);
            said = write();
        }
        unchainFiles(chained, aside.path());
        const std::string stored = sweepCase.stored(folder);
        if (said) {
            EXPECT_EQ(stored, after) << "the write said it was saved";
        } else {
            EXPECT_EQ(stored, before) << "the write said it was not saved, yet the files changed";
        }
    }

    for (const int error : {EIO, EMFILE, ENOSPC}) {
        for (const bool persistent : {false, true}) {
            SweepEnd end;
            for (int n = 1;; ++n) {
                ASSERT_LE(n, kMostCallsOfOneWrite) << "the write makes more calls than any should";
                emptyFolder(folder);
                sweepCase.place(folder);
                auto calls = std::make_shared<FailingCalls>();
                calls->folder = folder;
                calls->failAt = n;
                calls->persistent = persistent;
                calls->error = error;
                const auto failing = [calls](FileCall call, const std::string& path) { return calls->answer(call, path); };
                FileCalls::setFailureHookForTesting(failing);
                auto write = sweepCase.open(folder);
                const bool said = write();
                FileCalls::setFailureHookForTesting({});
                const int failedInWrite = calls->failed;

                SCOPED_TRACE(std::string(std::strerror(error)) + (persistent ? ", every call from call " : ", call ") +
                             std::to_string(n) + " failing" + (calls->failed ? " (first: " + calls->firstFailed + ")" : " (none failed)"));
                const std::string stored = sweepCase.stored(folder);
                EXPECT_TRUE(stored == before || stored == after) << "the store holds neither what it held nor the change:\n"
                                                                 << stored << "\nbefore:\n" << before << "\nafter:\n" << after;
                if (said) {
                    EXPECT_EQ(stored, after) << "the write said it was saved";
                } else {
                    EXPECT_EQ(stored, before) << "the write said it was not saved, yet its change is in the files";
                }
                if (failedInWrite == 0) {
                    EXPECT_TRUE(said) << "the write failed with no call failing";
                }
                // A passing failure stops nothing: the same store's next write goes through.
                EXPECT_TRUE(write()) << "the next write on the same store fails";
                EXPECT_EQ(sweepCase.stored(folder), after);
                // The store is let go with the calls failing on, numbered after the write's: its closing
                // steps (a database's checkpoint, its flush, the removal of its side files) fail as well,
                // and what it saved stays saved.
                FileCalls::setFailureHookForTesting(failing);
                write = nullptr;
                FileCalls::setFailureHookForTesting({});
                EXPECT_EQ(sweepCase.stored(folder), after) << "the store lost what it saved as it was let go";
                const auto left = temporariesIn(folder);
                EXPECT_TRUE(left.empty()) << "a temporary is left beside the store: " << left.front();
                if (::testing::Test::HasFatalFailure() || end.reached(n, *calls)) break;
            }
        }
    }
}

void sweepFailedFileReads(const FileReadSweepCase& sweepCase) {
    SCOPED_TRACE(sweepCase.name);
    TemporaryDirectory root, pristine;
    const std::string& folder = root.path();

    // Placed once and copied back before each run, so that every run reads the same files (a store
    // made again would have another identifier).
    sweepCase.place(folder);
    std::error_code copyError;
    std::filesystem::copy(folder, pristine.path(), std::filesystem::copy_options::recursive, copyError);
    ASSERT_FALSE(copyError) << copyError.message();
    const auto placeAgain = [&] {
        emptyFolder(folder);
        std::filesystem::copy(pristine.path(), folder, std::filesystem::copy_options::recursive, copyError);
        ASSERT_FALSE(copyError) << copyError.message();
    };
    const std::string before = sweepCase.stored(folder);
    placeAgain();
    const std::string found = sweepCase.read(folder);
    ASSERT_FALSE(found.starts_with("error: ")) << "the read fails with no call failing: " << found;
    const std::string after = sweepCase.stored(folder);
    placeAgain();
    ASSERT_EQ(sweepCase.stored(folder), before);

    for (const bool persistent : {false, true}) {
        SweepEnd end;
        for (int n = 1;; ++n) {
            ASSERT_LE(n, kMostCallsOfOneWrite) << "the read makes more calls than any should";
            placeAgain();
            if (::testing::Test::HasFatalFailure()) return;
            auto calls = std::make_shared<FailingCalls>();
            calls->folder = folder;
            calls->failAt = n;
            calls->persistent = persistent;
            calls->error = EIO;
            FileCalls::setFailureHookForTesting([calls](FileCall call, const std::string& path) {
                return call == FileCall::Read || call == FileCall::Stat ? calls->answer(call, path) : 0;
            });
            const std::string answer = sweepCase.read(folder);
            FileCalls::setFailureHookForTesting({});

            SCOPED_TRACE(std::string(persistent ? "every read from read " : "read ") + std::to_string(n) + " failing" +
                         (calls->failed ? " (first: " + calls->firstFailed + ")" : " (none failed)"));
            const std::string stored = sweepCase.stored(folder);
            const bool failed = answer.starts_with("error: ");
            // SQLite's words for a read or an open that failed, or the system's.
            const bool saidTheReason = answer.find("disk I/O error") != std::string::npos ||
                                       answer.find("unable to open database file") != std::string::npos ||
                                       answer.find(std::strerror(EIO)) != std::string::npos;
            const bool right = failed ? saidTheReason && stored == before && calls->failed > 0 : answer == found && stored == after;
            EXPECT_TRUE(right) << "the read answered:\n"
                               << answer << "\nwith no call failing:\n"
                               << found << "\nthe store holds:\n"
                               << stored << "\nit held:\n"
                               << before;
            // The first run that goes wrong is the one to read; the rows after it go on.
            if (!right || end.reached(n, *calls)) break;
        }
    }
}
