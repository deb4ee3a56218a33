#include <gtest/gtest.h>

#include <chrono>

#include "Dispatch/WorkerPool.h"

// The test thread is the process's main thread, so tests can drive the main run loop directly.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Work a test started in the background may outlive it: let it end before static objects go.
    WorkerPool::shared().waitUntilIdle(std::chrono::seconds(10));
    return status;
}
