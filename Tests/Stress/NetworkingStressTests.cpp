/*
 * Puts three kinds of work side by side: blocking loads on six threads, 60 session tasks started
 * from the test's own thread, and a thread flipping the offline switch. The server echoes the
 * number in each request, so an answer delivered to the wrong request shows up as a mismatch.
 * Blocking loads report through an atomic, task handlers through plain counters under one mutex.
 * The loaders and the toggler are joined before the wait for the tasks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLSession.h"
#include "SystemConfiguration/SCNetworkReachability.h"
#include "Support/TestHTTPServer.h"

namespace {

using namespace std::chrono_literals;

// Synchronous loads on many threads, session tasks with cancellations, and the offline switch
// flipping under a watched reachability target, all at once. Counts are bounded; the checks are
// that every load ends exactly once with a sensible answer and that nothing races.
TEST(NetworkingStress, LoadsTasksAndReachabilityTogether) {
    TestHTTPServer server;
    server.get("/item", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("item " + request.get_param_value("n"), "text/plain");
    });
    constexpr int kThreads = 6;
    constexpr int kLoadsPerThread = 15;
    constexpr int kTasks = 60;

    auto watched = SCNetworkReachabilityCreateWithName("content.example.com");
    std::atomic<int> reachabilityCalls{0};
    SCNetworkReachabilitySetCallback(watched, [&](const SCNetworkReachabilityRef&, SCNetworkReachabilityFlags) {
        ++reachabilityCalls;
    });
    SCNetworkReachabilityStartMonitoring(watched);
    std::thread toggler([] {
        // Even rounds force offline and odd ones lift it. The loads must succeed in either state,
        // as the checks allow no failed load.
        for (int i = 0; i < 40; ++i) SCNetworkReachabilitySetForcedOffline(i % 2 == 0);
        SCNetworkReachabilitySetForcedOffline(false);
    });

    std::atomic<int> syncFailures{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < kThreads; ++t) {
        loaders.emplace_back([&, t] {
            for (int i = 0; i < kLoadsPerThread; ++i) {
                // Gives each blocking load its own number: thread 2, load 5 asks for 2005.
                std::string n = std::to_string(t * 1000 + i);
                auto data = NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/item?n=" + n)));
                if (!data || std::string(data->begin(), data->end()) != "item " + n) ++syncFailures;
            }
        });
    }

    auto session = NSURLSession::sessionWithConfiguration(nullptr);
    std::mutex mutex;
    std::condition_variable allDone;
    int completed = 0, succeeded = 0, cancelled = 0, wrong = 0;
    std::vector<std::shared_ptr<NSURLSessionDataTask>> tasks;
    for (int i = 0; i < kTasks; ++i) {
        std::string expected = "item " + std::to_string(i);
        auto task = session->dataTaskWithURL_completionHandler(
            NSURL::URLWithString(server.url("/item?n=" + std::to_string(i))),
            [&, expected](std::optional<Value::Data> data, std::shared_ptr<NSURLResponse>, std::optional<NSError> error) {
                // Guards the four counters, so that the waiting thread sees completed and the
                // outcome counts in step.
                std::lock_guard lock(mutex);
                ++completed;
                if (error && error->code == NSURLErrorCancelled) {
                    ++cancelled;
                } else if (data && std::string(data->begin(), data->end()) == expected) {
                    ++succeeded;
                } else {
                    ++wrong;
                }
                allDone.notify_all();
            });
        task->resume();
        tasks.push_back(task);
        // Cancels 9 of the 60 tasks: 3, 10 and so on to 59. A response may arrive before the
        // cancel does, so either outcome is accepted and only the sum is checked.
        if (i % 7 == 3) task->cancel();
    }

    for (auto& loader : loaders) loader.join();
    toggler.join();
    {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so handlers that finished during the joins are
        // counted too.
        ASSERT_TRUE(allDone.wait_for(lock, 30s, [&] { return completed == kTasks; }));
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(succeeded + cancelled, kTasks);
    }
    EXPECT_EQ(syncFailures.load(), 0);
    SCNetworkReachabilityStopMonitoring(watched);
}

}  // namespace
