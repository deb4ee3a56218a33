#include "Support/FileCallSweep.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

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

    for (const int error : {EIO, EMFILE, ENOSPC}) {
        for (const bool persistent : {false, true}) {
            for (int n = 1;; ++n) {
                ASSERT_LE(n, kMostCallsOfOneWrite) << "the write makes more calls than any should";
                emptyFolder(folder);
                sweepCase.place(folder);
                auto calls = std::make_shared<FailingCalls>();
                calls->folder = folder;
                calls->failAt = n;
                calls->persistent = persistent;
                calls->error = error;
                FileCalls::setFailureHookForTesting([calls](FileCall call, const std::string& path) { return calls->answer(call, path); });
                auto write = sweepCase.open(folder);
                const bool said = write();
                FileCalls::setFailureHookForTesting({});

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
                if (calls->failed == 0) {
                    EXPECT_TRUE(said) << "the write failed with no call failing";
                }
                // A passing failure stops nothing: the same store's next write goes through.
                EXPECT_TRUE(write()) << "the next write on the same store fails";
                EXPECT_EQ(sweepCase.stored(folder), after);
                write = nullptr;
                if (::testing::Test::HasFatalFailure() || calls->failed == 0) break;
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
            if (!right || calls->failed == 0) break;
        }
    }
}
