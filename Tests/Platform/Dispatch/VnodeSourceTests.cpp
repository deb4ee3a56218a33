/*
 * Checks that sources watching files and directories report real changes made on disk in a
 * temporary directory. A VnodeRecorder opens a path, creates a source on its own serial queue and
 * merges the event bits its handler receives, while the test thread waits under the same mutex
 * until the bits it wants have arrived. Sources start suspended, so each test resumes them before
 * expecting anything. Further tests cover the sharing of one watch between sources, masks, changes
 * made before the first resume, and a bad descriptor.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Dispatch/VnodeMonitor.h"
#include "Support/TemporaryDirectory.h"

namespace {

constexpr unsigned long kAll = DISPATCH_VNODE_DELETE | DISPATCH_VNODE_WRITE | DISPATCH_VNODE_EXTEND |
                               DISPATCH_VNODE_ATTRIB | DISPATCH_VNODE_LINK | DISPATCH_VNODE_RENAME |
                               DISPATCH_VNODE_REVOKE;

// The stream closes on return, so the change has reached the file system before the caller goes
// on.
void writeFile(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
    out << text;
}

// Collects the events its sources hear; cancels them and drains their queue before it goes.
class VnodeRecorder {
public:
    // The handlers use this object's mutex, condition and event bits. Cancelling stops new
    // deliveries, and the empty block, queued behind any handler already submitted on the serial
    // queue, returns only when that one is done. Without the drain a late handler could touch
    // destroyed members.
    ~VnodeRecorder() {
        for (const auto& source : sources_) dispatch_source_cancel(source);
        dispatch_sync(queue_, [] {});
    }

    // Watches `path` (not following a final link); keepDescriptor leaves the descriptor open.
    dispatch_source_t watch(const std::string& path, unsigned long mask = kAll, bool keepDescriptor = false) {
        // O_PATH yields a descriptor that only names the node, with no read permission on it
        // needed, and O_NOFOLLOW makes that node the link itself if the path ends in one.
        const int descriptor = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) return nullptr;
        auto source = dispatch_source_create(DISPATCH_SOURCE_TYPE_VNODE, uintptr_t(descriptor), mask, queue_);
        if (!source) {
            // No source was made to take over the descriptor, so it is closed here.
            close(descriptor);
            return nullptr;
        }
        // The handler belongs to the source, so a strong pointer to it would form a cycle and keep
        // both alive. sources_ holds the owning reference, which is why the lock in the handler
        // finds the source.
        std::weak_ptr<DispatchSource> weak = source;
        dispatch_source_set_event_handler(source, [this, weak] {
            std::lock_guard lock(mutex_);
            // Bits are merged rather than replaced, since one change may arrive as several
            // deliveries, for example a write and then an extend.
            events_ |= dispatch_source_get_data(weak.lock());
            changed_.notify_all();
        });
        if (keepDescriptor) {
            // Ownership passes to the cancel handler, so the descriptor stays open for as long as
            // the source is active.
            dispatch_source_set_cancel_handler(source, [descriptor] { close(descriptor); });
        } else {
            // The source has to go on reporting without this descriptor, so it may rely on it only
            // during creation.
            close(descriptor);
        }
        sources_.push_back(source);
        return source;
    }
    // Waits until every bit of `expected` was heard (or a time-out); answers what was heard.
    unsigned long waitFor(unsigned long expected, double seconds = 5) {
        std::unique_lock lock(mutex_);
        // The predicate looks at the bits gathered so far, so events that came before this call
        // count too. On a time-out the partial set is returned, and the caller's comparison fails
        // with it.
        changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return (events_ & expected) == expected; });
        return events_;
    }
    unsigned long take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, 0);
    }

private:
    dispatch_queue_t queue_ = dispatch_queue_create("vnode.test", DISPATCH_QUEUE_SERIAL);
    std::vector<dispatch_source_t> sources_;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned long events_ = 0;
};

class VnodeSourceTest : public TemporaryDirectoryTest {};

TEST_F(VnodeSourceTest, FileAndDirectoryChangesArriveAsTheirEvents) {
    struct Case {
        const char* name;
        bool directory;
        std::function<void(const std::string& root)> change;
        unsigned long expected;
        // Bits that must not have been heard by the time the expected ones arrived: a rename, say,
        // must not pass for a deletion.
        unsigned long absent;
    };
    const std::vector<Case> cases = {
        {"append", false, [](const std::string& r) { writeFile(r + "/w", "more", true); },
         DISPATCH_VNODE_WRITE, DISPATCH_VNODE_DELETE},
        {"remove", false, [](const std::string& r) { std::remove((r + "/w").c_str()); }, DISPATCH_VNODE_DELETE, 0},
        {"rename", false, [](const std::string& r) { std::rename((r + "/w").c_str(), (r + "/moved").c_str()); },
         DISPATCH_VNODE_RENAME, DISPATCH_VNODE_DELETE},
        {"chmod", false, [](const std::string& r) { chmod((r + "/w").c_str(), 0600); }, DISPATCH_VNODE_ATTRIB,
         DISPATCH_VNODE_DELETE},
        {"entry added", true, [](const std::string& r) { writeFile(r + "/d/new", "x"); }, DISPATCH_VNODE_WRITE, 0},
        {"directory removed", true, [](const std::string& r) { rmdir((r + "/d").c_str()); }, DISPATCH_VNODE_DELETE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a directory of its own, so one case's changes cannot reach another's
        // watch.
        const std::string root = pathFor(c.name);
        mkdir(root.c_str(), 0755);
        const std::string watched = c.directory ? root + "/d" : root + "/w";
        if (c.directory) mkdir(watched.c_str(), 0755);
        else writeFile(watched, "start");
        // A new recorder for each case starts with no bits set.
        VnodeRecorder recorder;
        auto source = recorder.watch(watched);
        ASSERT_NE(source, nullptr);
        dispatch_resume(source);
        c.change(root);
        const unsigned long heard = recorder.waitFor(c.expected);
        EXPECT_EQ(heard & c.expected, c.expected);
        EXPECT_EQ(heard & c.absent, 0u);
        dispatch_source_cancel(source);
    }
}

TEST_F(VnodeSourceTest, ADirectoryDoesNotHearWritesInsideItsFiles) {
    const std::string file = pathFor("inside");
    writeFile(file, "x");
    VnodeRecorder directory, inside;
    auto directorySource = directory.watch(temporaryPath());
    auto fileSource = inside.watch(file);
    dispatch_resume(directorySource);
    dispatch_resume(fileSource);
    writeFile(file, "more", true);
    // Waiting for the file's own event first makes sure the append has been delivered before the
    // marker is created.
    EXPECT_NE(inside.waitFor(DISPATCH_VNODE_WRITE) & DISPATCH_VNODE_WRITE, 0u);
    writeFile(pathFor("marker"), "x");  // an entry change, which comes after the write in the queue
    // Full equality, not a bit test: an extend or attribute bit reaching the directory would fail
    // here.
    EXPECT_EQ(directory.waitFor(DISPATCH_VNODE_WRITE), DISPATCH_VNODE_WRITE);
    dispatch_source_cancel(directorySource);
    dispatch_source_cancel(fileSource);
}

TEST_F(VnodeSourceTest, SourcesOnOneNodeShareAWatchAndEachKeepsItsOwnMask) {
    const std::string file = pathFor("shared");
    writeFile(file, "x");
    auto& monitor = VnodeMonitor::shared();
    // The monitor is shared by the whole process, so counts are compared with this starting value
    // and not with zero.
    const size_t before = monitor.watchCount();
    VnodeRecorder writes, renames;
    auto writeSource = writes.watch(file, DISPATCH_VNODE_WRITE);
    auto renameSource = renames.watch(file, DISPATCH_VNODE_RENAME);
    EXPECT_EQ(monitor.watchCount(), before + 1);
    dispatch_resume(writeSource);
    dispatch_resume(renameSource);
    writeFile(file, "y", true);
    // An append also makes the file grow, but this source asked only for writes, so the extend bit
    // must be filtered out.
    EXPECT_EQ(writes.waitFor(DISPATCH_VNODE_WRITE), DISPATCH_VNODE_WRITE);
    dispatch_source_cancel(writeSource);
    EXPECT_EQ(monitor.watchCount(), before + 1);  // still used by the other
    std::rename(file.c_str(), pathFor("renamed").c_str());
    EXPECT_EQ(renames.waitFor(DISPATCH_VNODE_RENAME), DISPATCH_VNODE_RENAME);
    dispatch_source_cancel(renameSource);
    // The watch goes with its last source, and the count has already dropped when the cancel call
    // returns.
    EXPECT_EQ(monitor.watchCount(), before);
}

TEST_F(VnodeSourceTest, AnOpenDescriptorStillReportsTheLastLinkGoingAndSuspendedSourcesWait) {
    const std::string file = pathFor("held");
    writeFile(file, "x");
    VnodeRecorder recorder;
    const unsigned long mask = DISPATCH_VNODE_DELETE | DISPATCH_VNODE_WRITE | DISPATCH_VNODE_EXTEND;
    auto source = recorder.watch(file, mask, true);
    ASSERT_NE(source, nullptr);
    writeFile(file, "y", true);  // before the first resume: kept
    // The open descriptor keeps the node alive without a name, so the deletion has to be reported
    // when the last link goes, not when the node is freed.
    std::remove(file.c_str());
    dispatch_resume(source);
    EXPECT_EQ(recorder.waitFor(mask), mask);  // the open descriptor tells the growth and the lost link
    dispatch_source_cancel(source);
}

TEST_F(VnodeSourceTest, ANodeThatCannotBeWatchedGivesNoSource) {
    // Cleared first, so that the EBADF below can only come from this call.
    errno = 0;
    EXPECT_EQ(dispatch_source_create(DISPATCH_SOURCE_TYPE_VNODE, uintptr_t(987654), DISPATCH_VNODE_WRITE, nullptr), nullptr);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
