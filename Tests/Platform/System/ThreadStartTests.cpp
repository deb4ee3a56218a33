#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "System/TemporaryFolder.h"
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

// Run by the test below in a process of its own (the refusal ends it): a library starts a thread,
// which the system refuses (the libraries named by MB_REFUSED_LIBRARY), once the program has asked
// that such a refusal end it or not; its stderr in the named file. Status 0 when the program went on.
TEST(ThreadStartProcess, LibraryThreadWhenStartedByTheTest) {
    const char* output = std::getenv("MB_LIBRARY_THREAD_STDERR");
    const char* kind = std::getenv("MB_LIBRARY_THREAD_KIND");
    const char* refused = std::getenv("MB_REFUSED_LIBRARY");
    if (!output || !kind || !refused) GTEST_SKIP() << "only runs as the child of ARefusedLibraryThreadEndsTheProgramWithTheReason";
    if (!std::freopen(output, "w", stderr)) std::_Exit(3);
    const FailingThreadStarts failing([library = std::string(refused)](const std::string& name) {
        return name.find(library) != std::string::npos ? EAGAIN : 0;
    });
    const std::string k = kind;
    std::fprintf(stderr, "folder: %s\n", TemporaryFolder::forProcess().c_str());
    std::fflush(stderr);
    if (k != "before asking") ThreadStart::exitOnLibraryRefusals();
    if (k == "pool" || k == "before asking") {
        // A pool shared with others, as the media framework's: refused, it keeps the work queued for a
        // thread that never comes, and says so only to a caller that asks.
        GThreadPool* pool = g_thread_pool_new([](gpointer, gpointer) {}, nullptr, -1, FALSE, nullptr);
        GError* error = nullptr;
        const gboolean pushed = g_thread_pool_push(pool, GINT_TO_POINTER(1), &error);
        std::fprintf(stderr, "went on: %s\n", pushed ? "pushed" : error->message);
        if (error) g_error_free(error);
        std::fflush(nullptr);
        std::_Exit(0);  // the pool would wait for its queued work
    }
    if (k == "transfer") {
        const NSURLLoadResult result = NSURLConnection::load(*NSURLRequest::requestWithURL(NSURL::URLWithString("http://name-to-look-up.invalid/")));
        std::fprintf(stderr, "went on: %s\n", result.error ? "the load failed" : "loaded");
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

// A thread a library starts and the system refuses ends the program with status 1 and the reason
// (GLib aborts; its pools, the media framework's among them, queue work nobody will take; a decoder
// reports a damaged stream), once the program asks for it, first thing in its main. The transfer
// library's refused name look-up fails its transfer instead. The program's temporary folder goes with
// it: the helper that removes it after an abrupt end may have been refused as well.
TEST(ThreadStart, ARefusedLibraryThreadEndsTheProgramWithTheReason) {
    TemporaryDirectory folder;
    const struct {
        const char* kind;
        const char* library;
        int status;
        const char* said;
    } cases[] = {
        {"pool", "libglib", 1, ": cannot start a thread: Resource temporarily unavailable (for libglib-2.0.so.0)\n"},
        {"before asking", "libglib", 0, "went on: "},
        {"transfer", "libcurl", 0, "went on: the load failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string output = folder.pathFor(std::string(c.kind) + ".txt");
        TestChildProcess child("ThreadStartProcess.LibraryThreadWhenStartedByTheTest",
                               {"MB_LIBRARY_THREAD_STDERR=" + output, std::string("MB_LIBRARY_THREAD_KIND=") + c.kind,
                                std::string("MB_REFUSED_LIBRARY=") + c.library});
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(), c.status);
        std::ifstream in(output);
        const std::string said(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        const size_t named = said.find("folder: ");
        ASSERT_NE(named, std::string::npos) << said;
        const std::string childFolder = said.substr(named + 8, said.find('\n', named) - named - 8);
        if (c.status == 1) EXPECT_FALSE(std::filesystem::exists(childFolder)) << childFolder;
    }
}

}  // namespace
