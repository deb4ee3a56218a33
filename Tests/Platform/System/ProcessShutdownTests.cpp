#include "System/ProcessShutdown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "Foundation/NSException.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"

// Run by the test below in a process of its own (the shutdown runs once a process): a program whose
// work throws, its stderr in the named file.
TEST(ProcessShutdownProcess, MainThatThrowsWhenStartedByTheTest) {
    const char* output = std::getenv("MB_MAIN_CHILD_STDERR");
    const char* kind = std::getenv("MB_MAIN_CHILD_THROWS");
    if (!output || !kind) GTEST_SKIP() << "only runs as the child of AnExceptionLeavingTheWorkEndsTheProgramWithItsReason";
    if (!std::freopen(output, "w", stderr)) std::_Exit(3);
    const int status = ProcessShutdown::runMain("tool", [&]() -> int {
        if (std::string(kind) == "platform") NSException::raise(NSInvalidArgumentException, "the uid is no text");
        if (std::string(kind) == "library") throw std::length_error("too long");
        throw 7;
    });
    std::fflush(nullptr);
    std::_Exit(status);
}

// What the work of a program leaves unhandled ends it with status 1 and the reason, not in an abort.
TEST(ProcessShutdown, AnExceptionLeavingTheWorkEndsTheProgramWithItsReason) {
    TemporaryDirectory folder;
    const struct {
        const char* kind;
        const char* said;
    } cases[] = {
        {"platform", "tool: NSInvalidArgumentException: the uid is no text\n"},
        {"library", "tool: too long\n"},
        {"other", "tool: stopped by an unknown exception\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string output = folder.pathFor(std::string(c.kind) + ".txt");
        TestChildProcess child("ProcessShutdownProcess.MainThatThrowsWhenStartedByTheTest",
                               {"MB_MAIN_CHILD_STDERR=" + output, std::string("MB_MAIN_CHILD_THROWS=") + c.kind});
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(), 1);
        std::ifstream in(output);
        const std::string said(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}
