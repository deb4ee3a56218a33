/*
 * Exercises loads over HTTP and from files, through the blocking calls and through load with its
 * cancel flag and observer. An in-process server answers and records what reached it, so a test
 * can check both sides of an exchange. Where a test must act during a transfer, a gate holds the
 * handler: wait until the handler is in it, act, then open it. Forced offline and the default body
 * limit are process-wide, so the tests that change them put them back before checking results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSURLConnection.h"
#include "SystemConfiguration/SCNetworkReachability.h"
#include "Support/TestHTTPServer.h"
#include "System/TemporaryFolder.h"
#include "System/UsableCPUs.h"

namespace {

// Missing data becomes a text of its own, so a failed load cannot be mistaken for an empty body,
// which gives an empty string.
std::string bodyText(const std::optional<Value::Data>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

// The time-out, ten seconds unless given, bounds a stuck load so that it fails its test instead of
// holding up the run.
std::shared_ptr<NSURLRequest> requestFor(const std::string& url, double timeout = 10) {
    return NSURLRequest::requestWithURL_cachePolicy_timeoutInterval(
        NSURL::URLWithString(url), NSURLRequestCachePolicy::UseProtocolCachePolicy, timeout);
}

// gtest builds a new fixture for every test, so each has its own server and starts with an empty
// list of requests.
class NSURLConnectionTest : public ::testing::Test {
protected:
    TestHTTPServer server;
};

// An error status is still a completed load: 404 and 500 give data and a response, and leave the
// error alone. A failed transfer is what gives no data.
TEST_F(NSURLConnectionTest, AnswersTheBodyWhateverTheStatus) {
    const std::tuple<int, const char*, const char*> cases[] = {
        {200, "{\"ok\":true}", "application/json"},
        {404, "<html>missing</html>", "text/html"},
        {500, "server error page", "text/plain"},
        {204, "", "text/plain"},
    };
    for (const auto& [status, body, type] : cases) {
        SCOPED_TRACE(status);
        std::string path = "/status/" + std::to_string(status);
        server.serve(path, status, body, type);
        std::shared_ptr<NSURLResponse> response;
        NSError error;
        // The temporary request lives until the end of the full expression, which covers the whole
        // blocking call.
        auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url(path)),
                                                                                   &response, &error);
        ASSERT_TRUE(data.has_value()) << error.localizedDescription();
        EXPECT_EQ(bodyText(data), body);
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->statusCode(), status);
        // A 204 answer has no body, so there is no type or length to compare.
        if (status != 204) {
            EXPECT_EQ(http->MIMEType(), type);
            // The announced length, which is that of the compressed body when the server compressed it.
            EXPECT_EQ(http->expectedContentLength(), std::stoll(*http->valueForHTTPHeaderField("Content-Length")));
        }
        EXPECT_EQ(http->URL()->absoluteString(), server.url(path));
        // The error object is passed in empty and must still be so after a load that worked.
        EXPECT_TRUE(error.domain.empty());
    }
}

TEST_F(NSURLConnectionTest, SendsMethodHeadersAndBodyAndReadsHeaders) {
    server.post("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_header("X-Echo-Length", std::to_string(request.body.size()));
        // Two Set-Cookie lines go over the wire, and the response joins them into one value, "a=1,
        // b=2".
        response.set_header("Set-Cookie", "a=1");
        response.headers.emplace("Set-Cookie", "b=2");
        response.set_content("posted", "text/plain; charset=UTF-8");
    });
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(server.url("/echo")));
    request->setHTTPMethod("POST");
    request->setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    request->setValue_forHTTPHeaderField("token-1", "X-Token");
    // Setting a field replaces the earlier value whatever the case of its name, so the server
    // receives one X-Token with the value token-2.
    request->setValue_forHTTPHeaderField("token-2", "x-token");  // the same field, other case
    std::string body = "a=1&b=two";
    request->setHTTPBody(Value::Data(body.begin(), body.end()));

    std::shared_ptr<NSURLResponse> response;
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*request, &response, &error);
    EXPECT_EQ(bodyText(data), "posted");

    auto records = server.requests();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].method, "POST");
    EXPECT_EQ(records[0].body, body);
    EXPECT_EQ(records[0].headers.find("x-token")->second, "token-2");
    EXPECT_EQ(records[0].headers.count("X-Token"), 1u);

    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    ASSERT_NE(http, nullptr);
    // Field lookup ignores case, in the method as well as in the map. The echoed length is 9, the
    // size of "a=1&b=two".
    EXPECT_EQ(http->valueForHTTPHeaderField("x-echo-length"), std::to_string(body.size()));
    EXPECT_EQ(http->allHeaderFields().at("X-ECHO-LENGTH"), std::to_string(body.size()));
    EXPECT_EQ(http->valueForHTTPHeaderField("set-cookie"), "a=1, b=2");
    // The Content-Type is split in two: the type without its parameters, and the charset in lower
    // case.
    EXPECT_EQ(http->MIMEType(), "text/plain");
    EXPECT_EQ(http->textEncodingName(), "utf-8");
}

TEST_F(NSURLConnectionTest, HeadRequestHasNoBody) {
    server.serve("/resource", 200, "0123456789");
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(server.url("/resource")));
    request->setHTTPMethod("HEAD");
    std::shared_ptr<NSURLResponse> response;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*request, &response, nullptr);
    // Data is present but empty, which is how a load that worked without a body differs from a
    // failed one.
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(data->empty());
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response)->statusCode(), 200);
    EXPECT_EQ(server.requests().at(0).method, "HEAD");
}

TEST_F(NSURLConnectionTest, FollowsRedirectsAndReportsTheFinalURL) {
    // The chain has two hops, 301 to /middle and 302 to /new. The caller sees the last response
    // alone, with its own URL and status.
    server.get("/old", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/middle", 301); });
    server.get("/middle", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/new", 302); });
    server.serve("/new", 200, "arrived");
    // Redirects to itself, so the load can end just by reaching its limit on redirects, which is
    // reported as an error rather than as the last 302.
    server.get("/loop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop", 302); });

    std::shared_ptr<NSURLResponse> response;
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url("/old")),
                                                                               &response, &error);
    EXPECT_EQ(bodyText(data), "arrived");
    EXPECT_EQ(response->URL()->absoluteString(), server.url("/new"));
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response)->statusCode(), 200);

    data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url("/loop")), &response,
                                                                          &error);
    EXPECT_FALSE(data.has_value());
    EXPECT_EQ(error.domain, NSURLErrorDomain);
    EXPECT_EQ(error.code, NSURLErrorHTTPTooManyRedirects);
}

TEST_F(NSURLConnectionTest, TimesOutWhenTheServerSendsNothing) {
    auto& gate = server.gate();
    server.get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        // The handler sends nothing while it waits here, so the one-second time-out of the request
        // has to end the load.
        gate.wait();
        response.set_content("late", "text/plain");
    });
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url("/slow"), 1.0),
                                                                               nullptr, &error);
    // Opened after the load has returned, so that the handler can finish; opening it earlier would
    // let the answer arrive in time.
    gate.open();
    EXPECT_FALSE(data.has_value());
    EXPECT_EQ(error.domain, NSURLErrorDomain);
    EXPECT_EQ(error.code, NSURLErrorTimedOut);
    // The error carries the URL that failed as a string, for callers that no longer have the
    // request.
    EXPECT_EQ(error.userInfo[NSURLErrorFailingURLStringErrorKey], Value(server.url("/slow")));
    EXPECT_EQ(error.localizedDescription(), "The request timed out.");
}

TEST(NSURLConnection, RefusedConnectionIsCannotConnect) {
    int port;
    {
        // The server goes at the end of this block and its port with it, so the connection below
        // is refused at once instead of timing out.
        TestHTTPServer closed;
        port = closed.port();
    }
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(
        *requestFor("http://127.0.0.1:" + std::to_string(port) + "/"), nullptr, &error);
    EXPECT_FALSE(data.has_value());
    EXPECT_EQ(error.code, NSURLErrorCannotConnectToHost);
}

TEST(NSURLConnection, UnloadableURLsFailWithTheirCodes) {
    // A scheme that cannot be loaded and a URL without a scheme share one code, while an http URL
    // without a host has another.
    const std::pair<const char*, int64_t> cases[] = {
        {"ftp://example.com/file", NSURLErrorUnsupportedURL},
        {"mailto:someone@example.com", NSURLErrorUnsupportedURL},
        {"/relative/path", NSURLErrorUnsupportedURL},
        {"http:///no-host", NSURLErrorBadURL},
    };
    for (const auto& [url, code] : cases) {
        SCOPED_TRACE(url);
        NSError error;
        std::shared_ptr<NSURLResponse> response;
        auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(url), &response, &error);
        EXPECT_FALSE(data.has_value());
        // These URLs are turned down without a response, so the pointer stays null.
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(error.domain, NSURLErrorDomain);
        EXPECT_EQ(error.code, code);
    }
    NSError error;
    // A request without a URL fails in the same way as an unsupported one.
    NSURLConnection::sendSynchronousRequest_returningResponse_error(NSURLRequest(nullptr), nullptr, &error);
    EXPECT_EQ(error.code, NSURLErrorUnsupportedURL);
}

TEST_F(NSURLConnectionTest, ReusesTheConnectionOfTheThread) {
    server.serve("/a", 200, "a");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bodyText(NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/a")))), "a");
    auto records = server.requests();
    ASSERT_EQ(records.size(), 3u);
    // The remote port is the client's end of the connection. A new connection would normally come
    // from another port, so equal numbers show that one connection served the three loads.
    EXPECT_EQ(records[1].remotePort, records[0].remotePort);
    EXPECT_EQ(records[2].remotePort, records[0].remotePort);
}

TEST_F(NSURLConnectionTest, ConcurrentLoadsDoNotWaitForEachOther) {
    auto& gate = server.gate();
    server.get("/held", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("held", "text/plain");
    });
    server.serve("/quick", 200, "quick");

    // The async policy forces a thread of its own. With the default policy the load might not
    // begin before get(), and the wait for the gate below would fail.
    auto held = std::async(std::launch::async, [&] {
        return bodyText(NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/held"))));
    });
    ASSERT_TRUE(gate.waitForWaiters(1));
    // The first transfer is in flight on another thread; loads here must still complete.
    std::vector<std::future<std::string>> quick;
    for (int i = 0; i < 4; ++i)
        quick.push_back(std::async(std::launch::async, [&] {
            return bodyText(NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/quick"))));
        }));
    // These results are collected while the gate is still closed, so a load that queued behind the
    // held one could not deliver in time.
    for (auto& q : quick) EXPECT_EQ(q.get(), "quick");
    gate.open();
    EXPECT_EQ(held.get(), "held");
}

// A load waits on the network, not on a CPU: one on a shared worker lets the pool start another
// thread meanwhile, so loads that hang (pictures from a host that never answers) never hold back the
// other work queued there (the network check, a screen's decoding) until they time out.
TEST_F(NSURLConnectionTest, LoadsOnTheSharedWorkersLeaveRoomForOtherWork) {
    auto& gate = server.gate();
    server.get("/held", [&](const httplib::Request&, httplib::Response& response) {
        // The handler lets go by itself after 30 seconds, later than the 20 seconds allowed for
        // the probe below, so the probe cannot pass merely because the held loads came to an end.
        gate.wait(std::chrono::seconds(30));
        response.set_content("held", "text/plain");
    });
    const unsigned workers = usableCPUCount();
    auto loads = dispatch_group_create();
    const std::string held = server.url("/held");
    // Two more loads than there are usable CPUs: with 4 CPUs, 6 loads. If each kept its worker,
    // the pool would have none left for other work.
    for (unsigned i = 0; i < workers + 2; ++i)
        dispatch_group_async(loads, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                             [held] { NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(held)); });
    // Waits for no more handlers than the server can run at once. With 16 CPUs 18 loads are
    // queued, but just 8 are waited for.
    ASSERT_TRUE(gate.waitForWaiters(std::min(workers, 8u)));  // the test server runs 8 handlers at least
    // Shared with the block, which may still run after a failed wait has ended the test.
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [ran] { ran->set_value(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    gate.open();
    // The loads must be done before the fixture destroys the server that answers them.
    EXPECT_EQ(dispatch_group_wait(loads, dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)), 0);
}

TEST_F(NSURLConnectionTest, DecodesCompressedBodies) {
    std::string body(20000, 'x');
    // Every seventh byte is a letter taken from its index, such as a at 0, h at 7 and c at 28. The
    // body stays easy to compress, yet a decoding that loses or moves bytes would show.
    for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
    server.serve("/big.txt", 200, body, "text/plain");
    std::shared_ptr<NSURLResponse> response;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url("/big.txt")),
                                                                               &response, nullptr);
    EXPECT_EQ(bodyText(data), body);
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    ASSERT_NE(http, nullptr);
    // The request offers gzip although the test did not ask for it, so the loader adds the field
    // itself.
    EXPECT_NE(server.requests().at(0).headers.find("Accept-Encoding")->second.find("gzip"), std::string::npos);
    // The field is still there although the data has been decoded, which proves that the body
    // really was compressed on the way.
    EXPECT_TRUE(http->valueForHTTPHeaderField("Content-Encoding").has_value());
}

TEST_F(NSURLConnectionTest, CancellationStopsATransfer) {
    auto& gate = server.gate();
    server.get("/held", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("held", "text/plain");
    });
    std::atomic<bool> cancelled{false};
    // load blocks its caller, so it runs on another thread and watches the flag there. The flag is
    // atomic for that reason, and outlives the load because get() is called below.
    auto result = std::async(std::launch::async, [&] { return NSURLConnection::load(*requestFor(server.url("/held")), &cancelled); });
    // Setting the flag before the request is in flight would test a load that had not begun.
    ASSERT_TRUE(gate.waitForWaiters(1));
    cancelled = true;
    // Returns while the gate is still closed, so it was the flag that ended the load and not the
    // answer. Had the ten-second time-out ended it, the code would be a different one.
    NSURLLoadResult loaded = result.get();
    gate.open();
    EXPECT_FALSE(loaded.data.has_value());
    ASSERT_TRUE(loaded.error.has_value());
    EXPECT_EQ(loaded.error->code, NSURLErrorCancelled);
}

TEST(NSURLConnection, ReadsFileURLs) {
    const TemporaryFolder folder("nsurlconnection");
    const std::filesystem::path directory = folder.path();
    // The space in the name makes the path go through URL escaping and back.
    auto path = directory / "feed data.json";
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before the load reads it.
    std::ofstream(path, std::ios::binary) << "{\"a\":1}";

    auto url = NSURL::fileURLWithPath(path.string());
    std::shared_ptr<NSURLResponse> response;
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(NSURLRequest(url), &response, &error);
    EXPECT_EQ(bodyText(data), "{\"a\":1}");
    ASSERT_NE(response, nullptr);
    // A file has no header fields, so the type comes from the extension and the length from the
    // file: {"a":1} is 7 bytes.
    EXPECT_EQ(response->MIMEType(), "application/json");
    EXPECT_EQ(response->expectedContentLength(), 7);
    // File loads answer with the plain response class, so callers must check the cast before
    // asking for a status.
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response), nullptr);
    EXPECT_EQ(bodyText(NSURLConnection::dataWithContentsOfURL(url)), "{\"a\":1}");

    data = NSURLConnection::sendSynchronousRequest_returningResponse_error(
        NSURLRequest(NSURL::fileURLWithPath((directory / "missing").string())), nullptr, &error);
    EXPECT_FALSE(data.has_value());
    EXPECT_EQ(error.code, NSURLErrorFileDoesNotExist);
    EXPECT_EQ(NSURLConnection::dataWithContentsOfURL(NSURL::fileURLWithPath((directory / "missing").string())),
              std::nullopt);
}

TEST_F(NSURLConnectionTest, ForcedOfflineFailsRemoteHostsOnly) {
    server.serve("/local", 200, "local");
    // This switch affects the whole process. Both loads run before it is turned off, and the
    // checks come after that, so a failed check does not leave it on for later tests.
    SCNetworkReachabilitySetForcedOffline(true);
    NSError error;
    auto remote = NSURLConnection::sendSynchronousRequest_returningResponse_error(
        *requestFor("http://content.example.com/feed.json"), nullptr, &error);
    // The test server runs on this machine, and such a host stays reachable while remote ones are
    // reported as offline.
    auto local = NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/local")));
    SCNetworkReachabilitySetForcedOffline(false);
    EXPECT_FALSE(remote.has_value());
    EXPECT_EQ(error.code, NSURLErrorNotConnectedToInternet);
    EXPECT_EQ(bodyText(local), "local");
}

TEST(NSURLRequest, DefaultsAndMutation) {
    auto url = NSURL::URLWithString("http://h/x");
    auto request = NSURLRequest::requestWithURL(url);
    EXPECT_EQ(request->timeoutInterval(), 60.0);
    EXPECT_EQ(request->cachePolicy(), NSURLRequestCachePolicy::UseProtocolCachePolicy);
    EXPECT_EQ(request->HTTPMethod(), "GET");
    EXPECT_FALSE(request->HTTPBody().has_value());

    auto mutableRequest = request->mutableCopy();
    mutableRequest->setTimeoutInterval(30);
    mutableRequest->setCachePolicy(NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    mutableRequest->setValue_forHTTPHeaderField("a", "Accept");
    // Adding to a field that exists appends after a comma, again without regard to case, where
    // setting would replace the value.
    mutableRequest->addValue_forHTTPHeaderField("b", "accept");
    EXPECT_EQ(mutableRequest->valueForHTTPHeaderField("ACCEPT"), "a,b");
    // An empty optional removes the field altogether.
    mutableRequest->setValue_forHTTPHeaderField(std::nullopt, "Accept");
    EXPECT_FALSE(mutableRequest->valueForHTTPHeaderField("Accept").has_value());
    EXPECT_EQ(request->timeoutInterval(), 60.0);  // the copy is independent
    EXPECT_EQ(mutableRequest->URL(), url);
    EXPECT_EQ(request->maximumBodyLength(), NSURLRequest::kDefaultMaximumBodyLength);
    mutableRequest->setMaximumBodyLength(4096);
    // The body limit travels with a copy, as the other settings do.
    EXPECT_EQ(mutableRequest->mutableCopy()->maximumBodyLength(), 4096);
}

// Each thread reuses one curl handle: a request's method, body, header fields and time-out must not
// reach the next request the thread sends.
TEST_F(NSURLConnectionTest, NothingOfOneRequestReachesTheNextOnTheSameThread) {
    server.serve("/plain", 200, "plain");
    // Answers with the method and body it received, so "POST:" shows that a POST without a body
    // arrived with none.
    const auto echo = [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method + ":" + request.body, "text/plain");
    };
    server.post("/first", echo);
    server.on("PUT", "/first", echo);
    server.on("DELETE", "/first", echo);
    server.on("PATCH", "/first", echo);
    // Serves GET and, as httplib routes HEAD to its GET handlers, the HEAD case too, where the
    // client sees no body.
    server.serve("/first", 200, "first");

    struct Case {
        const char* method;
        // A null pointer sets no body on the request, while an empty text sets a body of zero
        // bytes, as the PATCH case does.
        const char* body;  // nullptr: none
        bool headers;      // custom fields and a user agent of its own
        const char* answer;
    };
    // The cases switch between methods with and without a body, and a plain GET follows each of
    // them on the same thread. A leftover from HEAD, for instance, would leave that GET without
    // its body.
    const Case cases[] = {
        {"HEAD", nullptr, false, ""},         {"POST", "a=1", true, "POST:a=1"},
        {"POST", nullptr, false, "POST:"},    {"PUT", "put body", false, "PUT:put body"},
        {"DELETE", nullptr, true, "DELETE:"}, {"PATCH", "", false, "PATCH:"},
        {"GET", nullptr, true, "first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.body ? " with a body" : "") + (c.headers ? " with fields" : ""));
        // Each round sends two requests, so the list must grow by exactly two and its last record
        // is the plain request.
        const size_t before = server.requestCount();
        // The time-out of one second differs from the ten seconds of the plain request that
        // follows.
        auto first = NSMutableURLRequest::requestWithURL_cachePolicy_timeoutInterval(
            NSURL::URLWithString(server.url("/first")), NSURLRequestCachePolicy::UseProtocolCachePolicy, 1);
        first->setHTTPMethod(c.method);
        // The end pointer comes from strlen, so the terminating zero is not sent.
        if (c.body) first->setHTTPBody(Value::Data(c.body, c.body + std::strlen(c.body)));
        if (c.headers) {
            // One field the loader does not send by itself, and two for which it has defaults. The
            // checks below expect the first to be gone and the other two to be back at their
            // defaults.
            first->setValue_forHTTPHeaderField("left-over", "X-Left-Over");
            first->setValue_forHTTPHeaderField("Other/1.0", "User-Agent");
            first->setValue_forHTTPHeaderField("", "Accept");
        }
        NSError error;
        EXPECT_EQ(bodyText(NSURLConnection::sendSynchronousRequest_returningResponse_error(*first, nullptr, &error)),
                  c.answer)
            << error.localizedDescription();

        std::shared_ptr<NSURLResponse> response;
        auto plain = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url("/plain")),
                                                                                    &response, &error);
        EXPECT_EQ(bodyText(plain), "plain") << error.localizedDescription();
        ASSERT_NE(std::dynamic_pointer_cast<NSHTTPURLResponse>(response), nullptr);
        EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response)->statusCode(), 200);

        const auto records = server.requests();
        ASSERT_EQ(records.size(), before + 2);
        const TestHTTPServer::Record& next = records.back();
        EXPECT_EQ(next.method, "GET");
        EXPECT_EQ(next.path, "/plain");
        EXPECT_TRUE(next.body.empty());
        // A length, a type or an Expect field on a GET would come from an earlier upload; curl can
        // add Expect by itself when it sends a body.
        EXPECT_EQ(next.headers.count("Content-Length"), 0u);
        EXPECT_EQ(next.headers.count("Content-Type"), 0u);
        EXPECT_EQ(next.headers.count("X-Left-Over"), 0u);
        EXPECT_EQ(next.headers.count("Expect"), 0u);
        // Counted as well as compared, so that a leftover value sent beside the default would be
        // noticed.
        ASSERT_EQ(next.headers.count("User-Agent"), 1u);
        EXPECT_EQ(next.headers.find("User-Agent")->second, "MovieBrowser/1.0");
        ASSERT_EQ(next.headers.count("Accept"), 1u);
        EXPECT_EQ(next.headers.find("Accept")->second, "*/*");
    }

    // A failed request leaves nothing behind either.
    auto refused = requestFor("http://content.invalid./feed.json", 1)->mutableCopy();
    // Names under .invalid are reserved and do not resolve, and the final dot keeps search domains
    // from being tried. This POST therefore fails before it reaches a server, with its method and
    // body already set.
    refused->setHTTPMethod("POST");
    refused->setHTTPBody(Value::Data{'x'});
    NSError error;
    EXPECT_FALSE(NSURLConnection::sendSynchronousRequest_returningResponse_error(*refused, nullptr, &error));
    EXPECT_EQ(bodyText(NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/plain")))), "plain");
    EXPECT_EQ(server.requests().back().method, "GET");
}

// A load started from inside another load's callback on the same thread (a delegate that fetches
// on the connection's own thread) cannot share the thread's handle, which is in the middle of a
// transfer: both must still complete with their own bodies.
TEST_F(NSURLConnectionTest, ALoadInsideAnotherLoadsCallbackCompletesBoth) {
    std::string outerBody(50000, 'o');
    server.serve("/outer", 200, outerBody);
    server.serve("/inner", 200, "inner");
    std::string inner;
    std::string outer;
    int innerLoads = 0;
    NSURLLoadObserver observer;
    // Runs on the loading thread while the outer transfer is under way, so the load in here begins
    // before the outer body has been taken in.
    observer.response = [&](const std::shared_ptr<NSURLResponse>&) {
        ++innerLoads;
        inner = bodyText(NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/inner"))));
    };
    // The bytes are copied during the call, piece by piece, and compared as a whole at the end.
    observer.data = [&](const uint8_t* bytes, size_t length) { outer.append(reinterpret_cast<const char*>(bytes), length); };
    NSURLLoadResult result = NSURLConnection::load(*requestFor(server.url("/outer")), nullptr, &observer);
    EXPECT_FALSE(result.error.has_value()) << result.error->localizedDescription();
    // The response is reported once, however many pieces the body comes in.
    EXPECT_EQ(innerLoads, 1);
    EXPECT_EQ(inner, "inner");
    EXPECT_EQ(outer, outerBody);
    // The thread's handle is whole afterwards.
    EXPECT_EQ(bodyText(NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/inner")))), "inner");
}

}  // namespace

// A body is bounded by its request's limit whatever way it comes: announced, sent without a length
// (a server that never stops), or small on the wire but unfolding past the limit when decoded. The
// load stops reading at the limit and fails with a code of its own.
TEST_F(NSURLConnectionTest, ABodyPastTheLimitIsRefusedAsItArrives) {
    constexpr int64_t kLimit = 64 * 1024;
    // One byte more than the limit, 65537, so /announced is refused by the smallest possible
    // margin. /fits has exactly 65536 bytes and must pass, as the limit itself is still allowed.
    std::string incompressible(kLimit + 1, '\0');
    // The multiplication scatters the index over the bits, giving bytes with little repetition, so
    // that this body cannot become much smaller on the wire.
    for (size_t i = 0; i < incompressible.size(); ++i) incompressible[i] = static_cast<char>((i * 2654435761u) >> 13);
    server.serve("/announced", 200, incompressible, "application/octet-stream");
    server.serve("/fits", 200, incompressible.substr(0, kLimit), "application/octet-stream");
    // 262,144 equal bytes shrink to far less than the limit when compressed, so a check on the
    // received size alone would let them through.
    server.serve("/unfolding", 200, std::string(4 * kLimit, 'x'), "text/plain");
    // Shared with the server's thread, which may still be writing when the test ends.
    auto streamed = std::make_shared<std::atomic<int64_t>>(0);
    server.get("/endless", [streamed](const httplib::Request&, httplib::Response& response) {
        // A chunked body announces no length, so the loader can notice the excess just by counting
        // what arrives.
        response.set_chunked_content_provider("application/octet-stream", [streamed](size_t, httplib::DataSink& sink) {
            const std::string chunk(64 * 1024, 'e');
            // Stops by itself well past anything a test would accept, so a failing test still ends.
            if (streamed->fetch_add(static_cast<int64_t>(chunk.size())) > (int64_t{256} << 20)) return false;
            // Once the client has dropped the connection the write fails, and the false result
            // ends the stream.
            return sink.write(chunk.data(), chunk.size());
        });
    });

    struct Case {
        const char* path;
        bool fits;
    };
    for (const auto& [path, fits] : {Case{"/announced", false}, Case{"/endless", false}, Case{"/unfolding", false},
                                     Case{"/fits", true}}) {
        SCOPED_TRACE(path);
        auto request = requestFor(server.url(path))->mutableCopy();
        request->setMaximumBodyLength(kLimit);
        // Both ways of taking a body: gathered by the loader, and handed over while it arrives.
        NSURLLoadResult gathered = NSURLConnection::load(*request);
        int64_t handed = 0;
        NSURLLoadObserver observer;
        // Counts what the observer is given, which must not pass the limit even in the loads that
        // fail.
        observer.data = [&](const uint8_t*, size_t length) { handed += static_cast<int64_t>(length); };
        NSURLLoadResult observed = NSURLConnection::load(*request, nullptr, &observer);
        EXPECT_LE(handed, kLimit);
        if (fits) {
            ASSERT_TRUE(gathered.data);
            EXPECT_EQ(static_cast<int64_t>(gathered.data->size()), kLimit);
            EXPECT_FALSE(observed.error);
            EXPECT_EQ(handed, kLimit);
            // The remaining checks are for refused bodies.
            continue;
        }
        // Both ways of loading must fail alike, and what was read before the limit is not returned
        // as data.
        for (const NSURLLoadResult* result : {&gathered, &observed}) {
            EXPECT_FALSE(result->data);
            ASSERT_TRUE(result->error);
            EXPECT_EQ(result->error->code, NSURLErrorDataLengthExceedsMaximum);
            EXPECT_EQ(result->error->localizedDescription(), "resource exceeds maximum size");
        }
    }
    // The endless answer was dropped soon after the limit, not read on (the socket buffers hold a few MiB).
    EXPECT_LT(streamed->load(), int64_t{32} << 20);

    // A request that sets no limit has the process default; a file is held to it too.
    NSURLRequest::setDefaultMaximumBodyLength(1000);
    const TemporaryFolder folder("nsurlconnection-limit");
    const std::filesystem::path directory = folder.path();
    // 1001 and 1000 bytes lie on either side of the default of 1000 that is in force here, so the
    // first file is refused and the second is loaded.
    std::ofstream(directory / "long.json", std::ios::binary) << std::string(1001, ' ');
    std::ofstream(directory / "short.json", std::ios::binary) << std::string(1000, ' ');
    const auto fileLong = NSURLConnection::load(NSURLRequest(NSURL::fileURLWithPath((directory / "long.json").string())));
    const auto fileShort = NSURLConnection::load(NSURLRequest(NSURL::fileURLWithPath((directory / "short.json").string())));
    // The same 65536 bytes that passed under their own limit are refused now, because this request
    // sets none and falls back to 1000.
    const auto byDefault = NSURLConnection::load(*requestFor(server.url("/fits")));
    // Zero brings back the built-in default, as the last check confirms. It is done before the
    // assertions, since one that fails leaves the test and would keep the small limit for later
    // tests.
    NSURLRequest::setDefaultMaximumBodyLength(0);
    ASSERT_TRUE(fileLong.error);
    EXPECT_EQ(fileLong.error->code, NSURLErrorDataLengthExceedsMaximum);
    EXPECT_TRUE(fileShort.data);
    ASSERT_TRUE(byDefault.error);
    EXPECT_EQ(byDefault.error->code, NSURLErrorDataLengthExceedsMaximum);
    EXPECT_EQ(NSURLRequest::defaultMaximumBodyLength(), NSURLRequest::kDefaultMaximumBodyLength);
}
