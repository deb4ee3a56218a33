#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ContentHostServer.h"
#include "Foundation/Value.h"

// Starts the content host in-process on 127.0.0.1 at a free port, with the clock fixed at
// 15 June 2026 12:00 in Los Angeles, and fetches from it with the project's own URL loading.
class ContentHostTest : public ::testing::Test {
public:
    static constexpr double kNow1970 = 1781550000;  // 2026-06-15 19:00:00 UTC
    static constexpr const char* kToday = "2026-06-15";

protected:
    struct Fetched {
        int status = 0;
        std::string body;
        std::string contentType;
        bool failed = false;  // no HTTP answer at all
        std::string error;    // why, when failed
    };

    void SetUp() override;
    void TearDown() override;

    // Options for a host with a small catalogue (40 movies, 12 theaters) on a free port.
    static ContentHostOptions smallOptions();
    // Starts a host (stopping the one running); the fixture starts one with smallOptions() itself.
    void startHost(const ContentHostOptions& options);

    ContentHostServer& host() { return *host_; }
    std::string url(const std::string& pathAndQuery) const { return host_->baseURL() + pathAndQuery; }
    // The path with the application's download token appended (valid for 8 hours from the fixed now).
    static std::string signedPath(const std::string& pathAndQuery);

    Fetched fetch(const std::string& pathAndQuery);
    // Fetches and parses JSON; a failed parse is a test failure and answers null.
    Value fetchJSON(const std::string& pathAndQuery, int expectedStatus = 200);

    // The log lines so far, once there are at least n (the line is written after the answer is sent,
    // so it may trail the client by a moment); waits at most 10 seconds.
    std::vector<std::string> logLines(size_t n = 0);

private:
    std::unique_ptr<ContentHostServer> host_;
    std::mutex logMutex_;
    std::condition_variable logged_;
    std::vector<std::string> log_;
};

// Checks the layout of a movie entry (the element of every list) and reports what differs.
void ExpectMovieEntry(const Value& entry);
