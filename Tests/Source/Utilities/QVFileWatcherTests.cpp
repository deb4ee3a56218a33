/*
 * Runs a QVFileWatcher against real files in a temporary directory and checks which change codes
 * reach the blocks registered for a path. Each registration gets the block and the queue of a
 * Listener; the block appends to a list under a mutex and signals a condition variable, on which
 * the test thread waits with a time limit. A test therefore registers first, then touches the
 * file, then waits. A registration has to end before its Listener does, because the block writes
 * into that Listener.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSOperationQueue.h"
#include "Support/TemporaryDirectory.h"
#include "Utilities/QVFileWatcher.h"

namespace {

using Changes = std::vector<long>;

// The stream closes on return, so the text is in the file before the caller starts to wait.
// Without `append` an existing file is emptied first.
void writeFile(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
    out << text;
}

// Collects what one registration hears, on a queue of its own.
class Listener {
public:
    // One operation at a time keeps the changes in the order they were queued; the waits below
    // compare the end of the list, so swapped entries would fail them.
    Listener() { queue_->setMaxConcurrentOperationCount(1); }
    // Queued blocks hold a plain `this`, so they must finish before the list and the mutex are
    // destroyed.
    ~Listener() { queue_->waitUntilAllOperationsAreFinished(); }

    QVFileWatcherEntry::Block block() {
        return [this](long change) {
            std::lock_guard lock(mutex_);
            changes_.push_back(change);
            changed_.notify_all();
        };
    }
    const std::shared_ptr<NSOperationQueue>& queue() const { return queue_; }

    // Waits (with a time-out) until the changes heard end with `expected`; answers all heard.
    Changes waitFor(const Changes& expected, double seconds = 5) {
        std::unique_lock lock(mutex_);
        // A time-out is not reported: the caller gets whatever was heard, and its own expectation
        // then fails instead of the test hanging. Only the tail counts, so {Created, Modified}
        // satisfies {Modified}; the size test comes first to keep the iterator from running before
        // the start of the list.
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            return changes_.size() >= expected.size() &&
                   std::equal(expected.begin(), expected.end(), changes_.end() - long(expected.size()));
        });
        return changes_;
    }
    // Waits (with a time-out) until `change` has been heard at all; answers all heard.
    Changes waitUntilHeard(long change, double seconds = 5) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return std::find(changes_.begin(), changes_.end(), change) != changes_.end(); });
        return changes_;
    }
    Changes take() {
        std::lock_guard lock(mutex_);
        // Reading and emptying under one lock means no change can slip in between and be lost.
        return std::exchange(changes_, {});
    }

private:
    std::shared_ptr<NSOperationQueue> queue_ = std::make_shared<NSOperationQueue>();
    std::mutex mutex_;
    std::condition_variable changed_;
    Changes changes_;
};

class QVFileWatcherTest : public TemporaryDirectoryTest {
protected:
    std::shared_ptr<QVFileWatcher> watcher_ = std::make_shared<QVFileWatcher>();
};

TEST_F(QVFileWatcherTest, TheAcceptanceListOnRealFiles) {
    struct Step {
        const char* what;
        std::function<void(const std::string& path)> act;
        long change;
    };
    const std::vector<Step> steps = {
        {"created", [](const std::string& p) { writeFile(p, "one"); }, QVFileWatcherChangeCreated},
        {"written", [](const std::string& p) { writeFile(p, "two", true); }, QVFileWatcherChangeModified},
        {"replaced by a rename", [](const std::string& p) {
             // The text goes into a neighbouring file that is renamed over the path, so the path
             // then names a different file. The step expects a modification, and the next one
             // checks that writes to the new file are still heard.
             writeFile(p + ".tmp", "three");
             std::rename((p + ".tmp").c_str(), p.c_str());
         }, QVFileWatcherChangeModified},
        {"written after the replacement", [](const std::string& p) { writeFile(p, "four", true); }, QVFileWatcherChangeModified},
        {"deleted", [](const std::string& p) { std::remove(p.c_str()); }, QVFileWatcherChangeDeleted},
        {"created again", [](const std::string& p) { writeFile(p, "five"); }, QVFileWatcherChangeCreated},
        {"moved away", [](const std::string& p) { std::rename(p.c_str(), (p + ".old").c_str()); }, QVFileWatcherChangeDeleted},
    };
    const std::string path = pathFor("watched.txt");
    Listener listener;
    // The file does not exist yet, only its directory does, and that is enough for a registration.
    auto token = watcher_->watchFileAtPath_queue_usingBlock(path, listener.queue(), listener.block());
    ASSERT_NE(token, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(path);
        const bool creation = step.change == QVFileWatcherChangeCreated;
        // A creation is searched for anywhere in the list: once {Created, Modified} has been
        // heard, waiting for a list ending in Created would time out.
        Changes heard = creation ? listener.waitUntilHeard(step.change) : listener.waitFor({step.change});
        if (creation) {
            // A file is made empty and then written: when the watch of the new file is in place before
            // the write, a modification rightly follows the creation.
            const auto created = std::find(heard.begin(), heard.end(), QVFileWatcherChangeCreated);
            ASSERT_NE(created, heard.end());
            EXPECT_TRUE(std::all_of(created + 1, heard.end(), [](long c) { return c == QVFileWatcherChangeModified; }));
            // With the later modifications cut off, the creation is last and the check below
            // serves both kinds of step.
            heard.erase(created + 1, heard.end());
        }
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), step.change);
        // Several steps in a row expect a modification; without emptying the list, a step could
        // pass on the change of the one before.
        listener.take();
    }
    watcher_->removeWatcher(token);
}

TEST_F(QVFileWatcherTest, RegistrationsShareAPathAndEndOneByOne) {
    const std::string path = pathFor("shared.txt");
    writeFile(path, "x");
    Listener first, second;
    auto firstToken = watcher_->watchFileAtPath_queue_usingBlock(path, first.queue(), first.block());
    auto secondToken = watcher_->watchFileAtPath_queue_usingBlock(path, second.queue(), second.block());
    ASSERT_NE(firstToken, nullptr);
    ASSERT_NE(secondToken, nullptr);
    // Two registrations for the same path make one group, and the group goes only when the second
    // of them is removed.
    EXPECT_EQ(watcher_->groupCount(), 1u);
    writeFile(path, "y", true);
    EXPECT_EQ(first.waitFor({QVFileWatcherChangeModified}).back(), QVFileWatcherChangeModified);
    EXPECT_EQ(second.waitFor({QVFileWatcherChangeModified}).back(), QVFileWatcherChangeModified);

    watcher_->removeWatcher(firstToken);
    watcher_->removeWatcher(nullptr);
    first.take();
    writeFile(path, "z", true);
    second.take();
    writeFile(path, "w", true);
    // Once the second listener has heard this write, the watcher has handled it, so the empty list
    // of the first one is checked after a real delivery.
    EXPECT_EQ(second.waitFor({QVFileWatcherChangeModified}).back(), QVFileWatcherChangeModified);
    EXPECT_TRUE(first.take().empty());  // never called again
    EXPECT_EQ(watcher_->groupCount(), 1u);
    watcher_->removeWatcher(secondToken);
    EXPECT_EQ(watcher_->groupCount(), 0u);
}

TEST_F(QVFileWatcherTest, PathsThatCannotBeWatchedAndADirectoryThatGoes) {
    Listener listener;
    // Here the parent directory is missing as well, which is refused with null, and no group is
    // left behind.
    EXPECT_EQ(watcher_->watchFileAtPath_queue_usingBlock(pathFor("missing/dir/file"), listener.queue(), listener.block()),
              nullptr);
    EXPECT_EQ(watcher_->watchFileAtPath_queue_usingBlock("", listener.queue(), listener.block()), nullptr);
    EXPECT_EQ(watcher_->groupCount(), 0u);

    const std::string directory = pathFor("doomed");
    mkdir(directory.c_str(), 0755);
    const std::string path = directory + "/file";
    writeFile(path, "x");
    auto token = watcher_->watchFileAtPath_queue_usingBlock(path, listener.queue(), listener.block());
    ASSERT_NE(token, nullptr);
    // The file goes before its directory, so a deletion may be heard first; only the last change
    // has to be the invalidation.
    std::filesystem::remove_all(directory);
    const Changes heard = listener.waitFor({QVFileWatcherChangeInvalidated});
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), QVFileWatcherChangeInvalidated);
    EXPECT_EQ(token->block(), nullptr);  // the registration has ended
}

TEST_F(QVFileWatcherTest, DestroyingTheWatcherEndsEveryRegistration) {
    const std::string path = pathFor("short-lived.txt");
    Listener listener;
    auto token = watcher_->watchFileAtPath_queue_usingBlock(path, listener.queue(), listener.block());
    ASSERT_NE(token, nullptr);
    watcher_.reset();
    // The whole list is compared: the file was never created, so the invalidation is the only
    // change. The token held here does not keep the watcher alive.
    EXPECT_EQ(listener.waitFor({QVFileWatcherChangeInvalidated}), Changes{QVFileWatcherChangeInvalidated});
    writeFile(path, "after");  // nothing is watching: nothing arrives, nothing freed is touched
    // This wait is meant to run out, so its limit is short.
    EXPECT_EQ(listener.waitFor({QVFileWatcherChangeCreated}, 0.2), Changes{QVFileWatcherChangeInvalidated});
}

}  // namespace
