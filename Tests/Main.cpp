#include <gtest/gtest.h>

// The test thread is the process's main thread, so tests can drive the main run loop directly.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
