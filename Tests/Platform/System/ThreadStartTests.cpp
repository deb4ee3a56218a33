#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/DirectoryChangeWatcher.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLSession.h"
#include "Support/FailingThreadStarts.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"
#include "System/ThreadStart.h"

namespace {

// A start the system refuses answers its errno, leaves the thread as it was and never runs the body;
// starts of other threads go on as usual.
TEST(ThreadStart, RefusedStartsAnswerTheirErrnoAndRunNothing) {
    const FailingThreadStarts failing([](const std::string& name) { return name == "refused" ? EAGAIN : 0; });
    std::atomic<int> ran{0};

    std::thread thread;
    EXPECT_EQ(ThreadStart::joinable("refused", thread, [&] { ++ran; }), EAGAIN);
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(ThreadStart::detached("refused", [&] { ++ran; }), EAGAIN);

    ASSERT_EQ(ThreadStart::joinable("allowed", thread, [&] { ++ran; }), 0);
    ASSERT_TRUE(thread.joinable());
    thread.join();
    EXPECT_EQ(ran.load(), 1);

    EXPECT_EQ(ThreadStart::failureMessage(EAGAIN), "cannot start a thread: Resource temporarily unavailable");
}

// What a request that needed a refused thread ended with, for a case of the table to wait on.
struct RefusedRequestOutcome {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> said;  // "error <code> <detail>" or "done"

    void set(std::string text) {
        std::lock_guard lock(mutex);
        said = std::move(text);
        changed.notify_all();
    }
    std::string wait() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return said.has_value(); });
        return said.value_or("nothing within 20 s");
    }
};

std::string describeRefusal(const NSError& error) {
    return "error " + std::to_string(error.code) + " " + error.userInfo["NSDebugDescription"].stringValue();
}

class RecordingConnectionDelegate : public NSURLConnectionDelegate {
public:
    explicit RecordingConnectionDelegate(RefusedRequestOutcome& outcome) : outcome_(outcome) {}
    void connectionDidFinishLoading(NSURLConnection&) override { outcome_.set("done"); }
    void connection_didFailWithError(NSURLConnection&, const NSError& error) override { outcome_.set(describeRefusal(error)); }

private:
    RefusedRequestOutcome& outcome_;
};

// Each request of the framework that needs a thread of its own, made while the system refuses that
// thread: the request ends as such a request fails (or, where its work can be done elsewhere, as it
// succeeds), and the process goes on.
TEST(ThreadStart, RequestsWhoseThreadIsRefusedFailAsRequests) {
    TemporaryDirectory directory;
    const std::string file = directory.pathFor("answer.txt");
    std::ofstream(file) << "the answer";
    const std::string refused = "error " + std::to_string(NSURLErrorUnknown) + " cannot start a thread: Resource temporarily unavailable";
    struct Case {
        const char* thread;
        std::function<std::string(RefusedRequestOutcome&)> request;
        std::string expected;
    };
    const auto sessionLoad = [&](RefusedRequestOutcome& outcome) {
        auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::defaultSessionConfiguration());
        session->dataTaskWithURL_completionHandler(NSURL::fileURLWithPath(file), [&](auto data, auto, auto error) {
                   if (error) outcome.set(describeRefusal(*error));
                   else outcome.set(data ? "done: " + std::string(data->begin(), data->end()) : "done: no data");
               })->resume();
        return outcome.wait();
    };
    const std::vector<Case> cases = {
        {"NSURLConnection",
         [&](RefusedRequestOutcome& outcome) {
             auto delegate = std::make_shared<RecordingConnectionDelegate>(outcome);
             NSURLConnection::connectionWithRequest_delegate(NSURLRequest::requestWithURL(NSURL::fileURLWithPath(file)), delegate);
             return outcome.wait();
         },
         refused},
        {"NSURLSession", sessionLoad, refused},
        // Its completions run on the worker pool instead.
        {"NSURLSession delivery", sessionLoad, "done: the answer"},
        {"NSThread",
         [](RefusedRequestOutcome&) {
             auto thread = NSThread::threadWithBlock([] {});
             const int error = thread->start();
             return std::to_string(error) + (thread->isFinished() ? " finished" : " not finished");
         },
         std::to_string(EAGAIN) + " finished"},
        // It does not watch, as when inotify is refused.
        {"directory watch",
         [&](RefusedRequestOutcome&) {
             DirectoryChangeWatcher watcher(directory.path(), [](const std::vector<std::string>&) {});
             return std::string(watcher.isWatching() ? "watching" : "not watching");
         },
         "not watching"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thread);
        const FailingThreadStarts failing([&](const std::string& name) { return name == c.thread ? EAGAIN : 0; });
        RefusedRequestOutcome outcome;
        EXPECT_EQ(c.request(outcome), c.expected);
    }
}

// Run by the test below in a process of its own (the refusal ends it): the libraries' log of one
// kind, said once the refusals are watched for, its stderr in the named file. Status 0 when the
// program went on.
TEST(ThreadStartProcess, LibraryLogWhenStartedByTheTest) {
    const char* output = std::getenv("MB_LIBRARY_LOG_STDERR");
    const char* kind = std::getenv("MB_LIBRARY_LOG_KIND");
    if (!output || !kind) GTEST_SKIP() << "only runs as the child of ALibraryRefusedAThreadEndsTheProgramWithTheReason";
    if (!std::freopen(output, "w", stderr)) std::_Exit(3);
    ThreadStart::exitOnLibraryRefusals();
    const std::string k = kind;
    if (k == "glib") {
        g_log("GLib", G_LOG_LEVEL_ERROR, "creating thread 'pool-spawner': Error creating thread: Resource temporarily unavailable");
    } else if (k == "task pool") {
        g_log("GStreamer", G_LOG_LEVEL_WARNING, "failed to create thread: Error creating thread: Resource temporarily unavailable");
    } else if (k == "quoted") {
        g_log("GStreamer", G_LOG_LEVEL_WARNING, "queue0: the element says: failed to create thread");
    } else if (k == "message") {
        g_log("GStreamer", G_LOG_LEVEL_MESSAGE, "failed to create thread: not a warning");
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

// GLib aborts when it is refused a thread, and the media framework's task pool only warns and goes on
// with a task that never runs (a pipeline that never prerolls, a stop that waits for good): both end
// the program with status 1 and the reason. Other warnings are said and the program goes on.
TEST(ThreadStart, ALibraryRefusedAThreadEndsTheProgramWithTheReason) {
    TemporaryDirectory folder;
    const struct {
        const char* kind;
        int status;
        const char* said;
    } cases[] = {
        {"glib", 1, "cannot start a thread: creating thread 'pool-spawner': Error creating thread: Resource temporarily unavailable\n"},
        {"task pool", 1, "cannot start a thread: failed to create thread: Error creating thread: Resource temporarily unavailable\n"},
        {"quoted", 0, "queue0: the element says: failed to create thread"},
        {"message", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string output = folder.pathFor(std::string(c.kind) + ".txt");
        TestChildProcess child("ThreadStartProcess.LibraryLogWhenStartedByTheTest",
                               {"MB_LIBRARY_LOG_STDERR=" + output, std::string("MB_LIBRARY_LOG_KIND=") + c.kind});
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(), c.status);
        std::ifstream in(output);
        const std::string said(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

}  // namespace
