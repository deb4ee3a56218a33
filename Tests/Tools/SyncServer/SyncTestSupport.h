#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncKeyValueStore.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/NSUserDefaults.h"
#include "StoreServices/StoreAccountStore.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "SyncServer/SyncServer.h"

// A sync server on 127.0.0.1 with its data in a temporary folder, and this process as one machine:
// its store account and user defaults live in the same temporary folder (the account is signed in
// with signIn, the first one accepted for sync).
class SyncServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        NSUserDefaults::resetStandardUserDefaults();
        startServer(0, directory_.pathFor("server"));
    }
    // `requestTimeoutMs`: how long a client may take to send its request (the server's own default, or
    // far longer, so that a request held up by slow clients shows as one that is never answered).
    void startServer(int port, const std::string& dataFolder, int requestTimeoutMs = SyncServerOptions().requestTimeoutMs) {
        SyncServerOptions options;
        options.port = port;
        options.requestTimeoutMs = requestTimeoutMs;
        options.quiet = true;
        options.dataFolder = dataFolder;
        options.workers = 4;
        std::string error;
        server_ = SyncServer::create(options, &error, [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        });
        ASSERT_TRUE(server_) << error;
        ASSERT_TRUE(server_->bind(&error)) << error;
        server_->start();
    }
    // The server goes away (its port answers nothing) and comes back on the same port, with the
    // data it had, or with a new store of its own (its accounts made again from nothing).
    int stopServer() {
        const int port = server_->port();
        server_->stop();
        server_.reset();
        return port;
    }
    void restartServer(int port, bool freshData) {
        startServer(port, directory_.pathFor(freshData ? "server-again" : "server"));
    }
    void TearDown() override {
        for (const auto& controller : controllers_) {
            controller->setEnabled(false);
            controller->setDelegate(nullptr);
        }
        runMainLoopUntil([] { return false; }, 0.05);
        controllers_.clear();
        WorkerPool::shared().waitUntilIdle(std::chrono::seconds(10));
        if (server_) server_->stop();
        NSUserDefaults::resetStandardUserDefaults();
    }

    struct Credentials {
        uint64_t identifier;
        std::string name;
        std::string secret;
    };
    Credentials addAccount(const std::string& name) {
        std::string error;
        auto secret = server_->store().addAccount(name, &error);
        EXPECT_TRUE(secret) << error;
        auto account = server_->store().authenticate(name, secret.value_or(""));
        return {static_cast<uint64_t>(account ? account->identifier : 0), name, secret.value_or("")};
    }
    void signIn(const Credentials& credentials) {
        ASSERT_TRUE(StoreAccountStore::defaultStore()->setActiveAccount(
            StoreAccount{credentials.identifier, credentials.name, credentials.secret, server_->baseURL()}));
    }
    std::shared_ptr<QVCloudSyncController> makeController(const std::string& domain = "com.example.tests") {
        auto controller = std::make_shared<QVCloudSyncController>();
        controller->setDefaultDomain(domain);
        controller->setDefaultGetURL(NSURL::URLWithString(server_->baseURL() + "/sync/get"));
        controller->setDefaultSetURL(NSURL::URLWithString(server_->baseURL() + "/sync/set"));
        controller->setRequestTimeout(10);
        controllers_.push_back(controller);
        return controller;
    }
    std::vector<std::string> log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    TemporaryDirectory directory_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::vector<std::shared_ptr<QVCloudSyncController>> controllers_;
    std::unique_ptr<SyncServer> server_;
};

// Every completion of key-value store calls, counted.
struct Completions {
    std::mutex mutex;
    std::vector<std::pair<bool, QVCloudSyncKeyValueStore::Values>> calls;

    QVCloudSyncKeyValueStore::CompletionBlock block() {
        return [this](bool success, const QVCloudSyncKeyValueStore::Values& values) {
            std::lock_guard lock(mutex);
            calls.emplace_back(success, values);
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    bool waitFor(size_t n, double seconds = 10) {
        return runMainLoopUntil([&] { return count() >= n; }, seconds);
    }
    std::pair<bool, QVCloudSyncKeyValueStore::Values> at(size_t i) {
        std::lock_guard lock(mutex);
        return calls.at(i);
    }
};

// What the controller's delegate hears, on the main thread; it leaves the resolution to the default
// rule unless told to resolve with a choice of its own.
class RecordingSyncDelegate : public QVCloudSyncControllerDelegate {
public:
    std::vector<QVCloudSyncError> failures;
    int finished = 0;
    std::optional<QVCloudSyncErrorResolution> resolution;

    std::optional<bool> cloudSyncController_transactionDidFailWithError(QVCloudSyncController& controller,
                                                                      const QVCloudSyncError& error) override {
        failures.push_back(error);
        if (!resolution) return false;
        controller.resolveError_resolution(error, *resolution);
        return true;
    }
    void cloudSyncController_transactionDidFinish(QVCloudSyncController&,
                                                  const std::shared_ptr<QVCloudSyncTransaction>&) override {
        ++finished;
    }
    std::vector<int64_t> codes() const {
        std::vector<int64_t> result;
        for (const auto& f : failures) result.push_back(f.code);
        return result;
    }
};

inline Value::Data syncBytes(const std::string& text) {
    return Value::Data(text.begin(), text.end());
}
