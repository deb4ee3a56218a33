/*
 * Runs data tasks against an HTTP server inside the test process and checks what their completion
 * handlers receive, and on which thread or queue. Each test passes an Expectation's handler to a
 * task, starts or cancels the task, then blocks in get() until the handler has handed its
 * arguments over through a promise. Where a test must act while a transfer is under way, the route
 * blocks on the server's gate. Such a test waits for the request to arrive, acts, and opens the
 * gate only when a reply can no longer change the outcome.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSURLSession.h"
#include "Support/TestHTTPServer.h"

namespace {

using namespace std::chrono_literals;

// One handler call's arguments plus the thread it ran on. A default-constructed value (no data,
// null response, no error) is also what a timed-out wait yields.
struct Completion {
    std::optional<Value::Data> data;
    std::shared_ptr<NSURLResponse> response;
    std::optional<NSError> error;
    std::thread::id thread;

    std::string body() const { return data ? std::string(data->begin(), data->end()) : "<none>"; }
    int status() const {
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        // A null response, or one that is not an HTTP response, gives -1, which no real status
        // equals.
        return http ? http->statusCode() : -1;
    }
};

// A completion handler that hands its arguments to a future.
struct Expectation {
    // Shared because a promise can only be moved, while the handler holding it gets copied. It
    // must stay declared before the future, whose initializer uses it.
    std::shared_ptr<std::promise<Completion>> promise = std::make_shared<std::promise<Completion>>();
    std::future<Completion> future = promise->get_future();

    NSURLSessionDataCompletionHandler handler() const {
        // Captures the shared promise, not this, so the handler stays valid if it runs after the
        // Expectation is gone, for example after a timed-out wait.
        return [promise = promise](std::optional<Value::Data> data, std::shared_ptr<NSURLResponse> response,
                                   std::optional<NSError> error) {
            // The thread id is taken here, inside the handler. A promise accepts one value, so a
            // second call of the same handler would throw std::future_error.
            promise->set_value({std::move(data), std::move(response), std::move(error), std::this_thread::get_id()});
        };
    }
    // The completion, or a failed test when none came within the bound.
    Completion get() {
        if (future.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "no completion within 10 s";
            return {};
        }
        // Taking the value leaves the future invalid, so get() can be used once per Expectation.
        return future.get();
    }
};

std::shared_ptr<const NSURL> url(const std::string& text) { return NSURL::URLWithString(text); }

// GoogleTest builds a new fixture object for each test, so routes, the gate and request counts
// start afresh on a server of its own.
class NSURLSessionTest : public ::testing::Test {
protected:
    TestHTTPServer server;
};

TEST_F(NSURLSessionTest, CompletesOffTheCallersThreadWithBodyAndStatus) {
    server.serve("/feed.json", 200, "[1,2]", "application/json");
    server.serve("/missing", 404, "nope");
    auto session = NSURLSession::sharedSession();
    EXPECT_EQ(session, NSURLSession::sharedSession());

    Expectation ok, missing;
    auto task = session->dataTaskWithURL_completionHandler(url(server.url("/feed.json")), ok.handler());
    EXPECT_EQ(task->state(), NSURLSessionTaskState::Suspended);
    EXPECT_EQ(server.requestCount(), 0u);  // nothing before resume
    task->resume();
    session->dataTaskWithURL_completionHandler(url(server.url("/missing")), missing.handler())->resume();

    Completion first = ok.get();
    EXPECT_EQ(first.body(), "[1,2]");
    EXPECT_EQ(first.status(), 200);
    EXPECT_FALSE(first.error.has_value());
    EXPECT_NE(first.thread, std::this_thread::get_id());
    // Read as soon as the handler has fulfilled the promise, so the task must be Completed, with
    // its response stored, before its handler is called.
    EXPECT_EQ(task->state(), NSURLSessionTaskState::Completed);
    EXPECT_EQ(task->response(), first.response);

    Completion second = missing.get();
    EXPECT_EQ(second.body(), "nope");
    // A 404 is still an answered request: its status and body arrive as they do for a 200.
    EXPECT_EQ(second.status(), 404);
    EXPECT_EQ(second.thread, first.thread);  // one serial delivery thread
}

TEST_F(NSURLSessionTest, RunsTransfersConcurrentlyAndDeliversOneAtATime) {
    auto& gate = server.gate();
    server.get("/held", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("held", "text/plain");
    });
    auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
    // Six tasks against a limit of three: half can be held at the gate while the rest have yet to
    // connect.
    configuration->setHTTPMaximumConnectionsPerHost(3);
    auto session = NSURLSession::sessionWithConfiguration(configuration);

    std::atomic<int> inHandler{0};
    std::atomic<bool> overlapped{false};
    std::vector<Expectation> expectations(6);
    for (auto& expectation : expectations) {
        auto inner = expectation.handler();
        session
            ->dataTaskWithURL_completionHandler(url(server.url("/held")),
                                                [&, inner](auto data, auto response, auto error) {
                                                    // fetch_add returns the count before the increment:
                                                    // a lone handler sees 0, but one entering while
                                                    // another is inside sees 1 and records the overlap.
                                                    if (inHandler.fetch_add(1) != 0) overlapped = true;
                                                    std::this_thread::sleep_for(2ms);  // widen any overlap
                                                    inHandler.fetch_sub(1);
                                                    // Fulfilling the promise comes last, so once all six
                                                    // results are in, no handler still touches the
                                                    // counters and the overlap flag is final.
                                                    inner(std::move(data), std::move(response), std::move(error));
                                                })
            ->resume();
    }
    // Three transfers wait in the server at once: they run in parallel.
    EXPECT_TRUE(gate.waitForWaiters(3));
    // Must precede the get() calls, which would otherwise time out. The later three requests pass
    // through the same gate, so it has to stay open.
    gate.open();
    for (auto& expectation : expectations) EXPECT_EQ(expectation.get().body(), "held");
    EXPECT_FALSE(overlapped);
}

TEST_F(NSURLSessionTest, CancelEndsATaskWithCancelled) {
    auto& gate = server.gate();
    server.get("/held", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("held", "text/plain");
    });
    auto session = NSURLSession::sessionWithConfiguration(nullptr);

    Expectation running;
    auto task = session->dataTaskWithURL_completionHandler(url(server.url("/held")), running.handler());
    task->resume();
    // Makes sure the request has reached the server, so the cancel hits a running transfer and not
    // one still waiting to start.
    ASSERT_TRUE(gate.waitForWaiters(1));
    task->cancel();
    // Collected while the gate is still shut, so the completion can only come from the cancel, not
    // from the server's reply.
    Completion cancelled = running.get();
    gate.open();
    ASSERT_TRUE(cancelled.error.has_value());
    EXPECT_EQ(cancelled.error->domain, NSURLErrorDomain);
    EXPECT_EQ(cancelled.error->code, NSURLErrorCancelled);
    EXPECT_FALSE(cancelled.data.has_value());
    EXPECT_EQ(task->state(), NSURLSessionTaskState::Completed);

    Expectation neverStarted;
    auto suspended = session->dataTaskWithURL_completionHandler(url(server.url("/held")), neverStarted.handler());
    // This task was never resumed, yet cancelling it must still call its handler.
    suspended->cancel();
    suspended->cancel();  // a second cancel reports nothing more
    EXPECT_EQ(neverStarted.get().error->code, NSURLErrorCancelled);
}

TEST_F(NSURLSessionTest, ReportsTransportErrorsAndAppliesTheConfiguration) {
    auto& gate = server.gate();
    server.get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("late", "text/plain");
    });
    auto configuration = NSURLSessionConfiguration::defaultSessionConfiguration();
    configuration->setTimeoutIntervalForRequest(1);
    configuration->setHTTPAdditionalHeaders({{"X-Client", "tests"}});
    auto session = NSURLSession::sessionWithConfiguration(configuration);

    Expectation slow;
    auto task = session->dataTaskWithURL_completionHandler(url(server.url("/slow")), slow.handler());
    // Checked before resume: the request already carries the session's timeout when the task is
    // created.
    EXPECT_EQ(task->currentRequest()->timeoutInterval(), 1.0);
    task->resume();
    // The gate stays shut until this returns, so the one-second timeout is what ends the transfer.
    Completion timedOut = slow.get();
    gate.open();
    ASSERT_TRUE(timedOut.error.has_value());
    EXPECT_EQ(timedOut.error->code, NSURLErrorTimedOut);
    EXPECT_EQ(server.requests().at(0).headers.find("X-Client")->second, "tests");

    Expectation unsupported;
    // Creation still returns a task for a scheme the session can't load; the error comes through
    // the handler after resume.
    session->dataTaskWithURL_completionHandler(url("ftp://example.com/x"), unsupported.handler())->resume();
    EXPECT_EQ(unsupported.get().error->code, NSURLErrorUnsupportedURL);
}

TEST_F(NSURLSessionTest, DelegateQueueReceivesTheHandlers) {
    server.serve("/x", 200, "x");
    auto session = NSURLSession::sessionWithConfiguration(nullptr);
    auto queue = std::make_shared<NSOperationQueue>();
    session->setDelegateQueue(queue);
    Expectation expectation;
    std::shared_ptr<NSOperationQueue> ranOn;
    auto record = expectation.handler();
    session->dataTaskWithURL_completionHandler(url(server.url("/x")), [&, record](auto data, auto response, auto error) {
        // Written before record() fulfils the promise, so the test thread can read it without a
        // race once get() has returned.
        ranOn = NSOperationQueue::currentQueue();
        record(std::move(data), std::move(response), std::move(error));
    })->resume();
    EXPECT_EQ(expectation.get().body(), "x");
    EXPECT_EQ(ranOn, queue);
}

TEST_F(NSURLSessionTest, InvalidatedSessionCancelsAndStartsNothing) {
    auto& gate = server.gate();
    server.get("/held", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("held", "text/plain");
    });
    auto session = NSURLSession::sessionWithConfiguration(nullptr);
    Expectation running, later;
    session->dataTaskWithURL_completionHandler(url(server.url("/held")), running.handler())->resume();
    ASSERT_TRUE(gate.waitForWaiters(1));
    session->invalidateAndCancel();
    EXPECT_EQ(running.get().error->code, NSURLErrorCancelled);
    // An invalidated session still hands out a task, whose handler gets the cancelled error.
    session->dataTaskWithURL_completionHandler(url(server.url("/held")), later.handler())->resume();
    EXPECT_EQ(later.get().error->code, NSURLErrorCancelled);
    gate.open();
    // Only the first request was counted, so the task made after invalidation never reached the
    // server.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(NSURLSessionTest, SessionReleasedFromItsOwnHandlerShutsDown) {
    server.serve("/x", 200, "x");
    auto session = NSURLSession::sessionWithConfiguration(nullptr);
    std::weak_ptr<NSURLSession> weak = session;
    Expectation expectation;
    // The returned task pointer is a temporary, so after the reset below the test itself holds
    // neither task nor session.
    session->dataTaskWithURL_completionHandler(url(server.url("/x")), expectation.handler())->resume();
    session.reset();  // the task keeps the session alive until its handler has run
    EXPECT_EQ(expectation.get().body(), "x");
    // The last reference goes with the delivered block, on the delivery thread, just after the
    // handler returns; a bounded poll waits for that.
    for (int i = 0; i < 1000 && !weak.expired(); ++i) std::this_thread::sleep_for(1ms);
    // The session is destroyed on its own delivery thread here, so a teardown that joined that
    // thread would be joining itself.
    EXPECT_TRUE(weak.expired());
}

}  // namespace
