/*
 * Runs asynchronous loads against a local test server and checks which delegate calls arrive, in
 * what order and on which thread. The connection calls the recording delegate from another thread
 * or a queue; the delegate stores what it gets under its mutex and sets done at finish or failure.
 * A test waits for that end first and then reads the records. Delegates and server handlers use
 * the tests' local variables by reference, so the order of declaration matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSURLConnection.h"
#include "Support/TestHTTPServer.h"

namespace {

using namespace std::chrono_literals;

// Records what the connection reports, in order, and lets the test wait for the end.
class ConnectionRecordingDelegate : public NSURLConnectionDelegate {
public:
    void connection_didReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>& response) override {
        // Called before the mutex is taken, so the hook may itself lock the delegate's mutex. The
        // hook is read without a lock and must therefore be set before the connection starts.
        if (onCall) onCall();
        std::lock_guard lock(mutex);
        events.push_back("response");
        this->response = response;
        threads.push_back(std::this_thread::get_id());
    }
    void connection_didReceiveData(NSURLConnection&, const Value::Data& data) override {
        if (onCall) onCall();
        std::lock_guard lock(mutex);
        // Neighbouring data calls are recorded as one event, so the expected list is the same
        // however the network cuts the body; chunks keeps the real number.
        if (events.empty() || events.back() != "data") events.push_back("data");
        body.append(data.begin(), data.end());
        ++chunks;
    }
    void connectionDidFinishLoading(NSURLConnection&) override { end("finish"); }
    void connection_didFailWithError(NSURLConnection&, const NSError& error) override {
        // Written before end() takes the mutex and sets done, so a test that has waited for done
        // sees the error.
        this->error = error;
        end("fail");
    }

    // Answers false if neither finish nor failure has come within ten seconds.
    bool waitForEnd() {
        std::unique_lock lock(mutex);
        return ended.wait_for(lock, 10s, [&] { return done; });
    }

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    std::string body;
    int chunks = 0;
    std::shared_ptr<NSURLResponse> response;
    std::optional<NSError> error;
    std::function<void()> onCall;  // called first in every delegate call, on the calling thread

private:
    void end(const char* what) {
        if (onCall) onCall();
        std::lock_guard lock(mutex);
        events.push_back(what);
        done = true;
        ended.notify_all();
    }
};

std::shared_ptr<NSURLRequest> delegateRequestFor(const std::string& url) {
    return NSURLRequest::requestWithURL(NSURL::URLWithString(url));
}

TEST(NSURLConnectionDelegate, StreamsTheBodyThenFinishes) {
    // Each item contains the document's length at that point, so a lost, repeated or swapped piece
    // would make the comparison fail.
    std::string document = "<feed>";
    while (document.size() < 200000) document += "<item>" + std::to_string(document.size()) + "</item>";
    document += "</feed>";
    TestHTTPServer server;  // after the document its handler streams, so it stops before that goes
    server.get("/feed.xml", [&](const httplib::Request&, httplib::Response& response) {
        // Sent in pieces, so the client sees it arrive over time.
        response.set_chunked_content_provider("text/xml", [&](size_t offset, httplib::DataSink& sink) {
            // The provider is called again with the number of bytes already sent. Reaching the end
            // calls done(), which closes the chunked body.
            if (offset >= document.size()) {
                sink.done();
                return true;
            }
            // Pieces have 8192 bytes except for a shorter last one, so a document of just over
            // 200000 bytes takes 25 pieces.
            size_t length = std::min<size_t>(8192, document.size() - offset);
            return sink.write(document.data() + offset, length);
        });
    });
    auto delegate = std::make_shared<ConnectionRecordingDelegate>();
    auto connection = NSURLConnection::connectionWithRequest_delegate(delegateRequestFor(server.url("/feed.xml")), delegate);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(delegate->waitForEnd());
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(delegate->body, document);
    EXPECT_GT(delegate->chunks, 1);
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(delegate->response)->statusCode(), 200);
    // The calls arrive on a thread other than the one that started the connection.
    EXPECT_NE(delegate->threads.at(0), std::this_thread::get_id());
}

TEST(NSURLConnectionDelegate, EmptyBodyStillGetsAResponseAndAFailureGetsAnError) {
    TestHTTPServer server;
    server.serve("/empty", 200, "");
    auto delegate = std::make_shared<ConnectionRecordingDelegate>();
    // The returned connection is dropped at once, and the load must still run to its end.
    NSURLConnection::connectionWithRequest_delegate(delegateRequestFor(server.url("/empty")), delegate);
    ASSERT_TRUE(delegate->waitForEnd());
    {
        std::lock_guard lock(delegate->mutex);
        // A body of no bytes causes no data call, so finish follows the response directly.
        EXPECT_EQ(delegate->events, (std::vector<std::string>{"response", "finish"}));
    }

    int port;
    {
        // The server is destroyed at the end of this block, which leaves a port number where a
        // connection is refused.
        TestHTTPServer closed;
        port = closed.port();
    }
    auto failing = std::make_shared<ConnectionRecordingDelegate>();
    NSURLConnection::connectionWithRequest_delegate(delegateRequestFor("http://127.0.0.1:" + std::to_string(port) + "/"), failing);
    ASSERT_TRUE(failing->waitForEnd());
    std::lock_guard lock(failing->mutex);
    // Without a connection there is no response to report, so the failure is the single event.
    EXPECT_EQ(failing->events, (std::vector<std::string>{"fail"}));
    EXPECT_EQ(failing->error->code, NSURLErrorCannotConnectToHost);
}

TEST(NSURLConnectionDelegate, DelegateQueueRunsTheCallsAndCancelSilencesThem) {
    TestHTTPServer server;
    server.serve("/x", 200, "payload");
    auto delegate = std::make_shared<ConnectionRecordingDelegate>();
    // Created without starting, so that the hook and the queue are in place before the first
    // delegate call.
    auto connection =
        NSURLConnection::initWithRequest_delegate_startImmediately(delegateRequestFor(server.url("/x")), delegate, false);
    auto queue = std::make_shared<NSOperationQueue>();
    // One operation at a time keeps response, data and finish from overlapping or overtaking each
    // other.
    queue->setMaxConcurrentOperationCount(1);
    std::atomic<int> onQueue{0};
    delegate->onCall = [&] {
        if (NSOperationQueue::currentQueue() == queue) ++onQueue;
    };
    connection->setDelegateQueue(queue);
    connection->start();
    ASSERT_TRUE(delegate->waitForEnd());
    // The count relies on the seven bytes of the body arriving in one data call.
    EXPECT_EQ(onQueue.load(), 3);  // response, data, finish
    EXPECT_EQ(delegate->body, "payload");

    auto& gate = server.gate();
    server.get("/held", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("late", "text/plain");
    });
    auto silenced = std::make_shared<ConnectionRecordingDelegate>();
    std::weak_ptr<ConnectionRecordingDelegate> weak = silenced;
    auto held = NSURLConnection::connectionWithRequest_delegate(delegateRequestFor(server.url("/held")), silenced);
    // From here on the test holds just a weak pointer, so whatever keeps the delegate alive
    // belongs to the connection.
    silenced.reset();
    // Makes sure the request is already being handled, so the cancel meets a load in flight and
    // not one that has yet to start.
    ASSERT_TRUE(gate.waitForWaiters(1));
    held->cancel();
    EXPECT_TRUE(weak.expired());  // a cancelled connection lets its delegate go at once
}

}  // namespace
