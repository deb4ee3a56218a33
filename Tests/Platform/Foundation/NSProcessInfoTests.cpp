/*
 * Checks the shared process-info object against what the operating system reports and against
 * bounds that hold on any machine. The tests work on one object: the second replaces the argument
 * list through a static setter, reads the result through that object, and passes an empty list at
 * its end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <set>

#include "Foundation/NSProcessInfo.h"

TEST(NSProcessInfo, DescribesThisProcessAndMachine) {
    auto info = NSProcessInfo::processInfo();
    EXPECT_EQ(info, NSProcessInfo::processInfo());
    EXPECT_EQ(info->processIdentifier(), ::getpid());
    EXPECT_FALSE(info->processName().empty());
    EXPECT_EQ(info->processName().find('/'), std::string::npos);
    EXPECT_GT(info->physicalMemory(), 0u);
    EXPECT_GE(info->activeProcessorCount(), 1u);
    // Processors can be taken offline, so the active count may be below the total but not above
    // it.
    EXPECT_LE(info->activeProcessorCount(), info->processorCount());
    EXPECT_FALSE(info->hostName().empty());
    EXPECT_GT(info->operatingSystemVersion().majorVersion, 0);
    EXPECT_TRUE(info->isOperatingSystemAtLeastVersion({2, 6, 0}));
    EXPECT_FALSE(info->isOperatingSystemAtLeastVersion({1000, 0, 0}));

    double before = info->systemUptime();
    EXPECT_GT(before, 0);
    // Two quick readings may be equal, so the clock is only required not to run backwards.
    EXPECT_GE(info->systemUptime(), before);

    ::setenv("MB_PROCESS_INFO_TEST", "on", 1);
    // The variable is set after the object was obtained, so a copy of the environment made at its
    // creation would lack it.
    EXPECT_EQ(info->environment()["MB_PROCESS_INFO_TEST"], "on");
    ::unsetenv("MB_PROCESS_INFO_TEST");
}

TEST(NSProcessInfo, ArgumentsAndUniqueStrings) {
    auto info = NSProcessInfo::processInfo();
    EXPECT_FALSE(info->arguments().empty());  // read from the kernel before main hands them over
    const char* argv[] = {"/usr/bin/moviebrowser", "--offline", nullptr};
    // The count of 2 leaves out the closing null pointer, as main's argc does.
    NSProcessInfo::setArguments(2, argv);
    EXPECT_EQ(info->arguments(), (std::vector<std::string>{"/usr/bin/moviebrowser", "--offline"}));
    EXPECT_EQ(info->processName(), "moviebrowser");
    NSProcessInfo::setArguments(0, nullptr);

    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(info->globallyUniqueString());
    // A set drops duplicates, so one repeated string would leave fewer than 1000 entries.
    EXPECT_EQ(seen.size(), 1000u);
}
