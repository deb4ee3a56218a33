#include "System/SystemLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

TEST(SystemLog, LinesEndWithOneLineFeedAndArriveWhole) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
    });

    EXPECT_TRUE(SystemLog::writeLine(fds[1], "plain"));
    EXPECT_TRUE(SystemLog::writeLine(fds[1], "already ended\n"));
    EXPECT_TRUE(SystemLog::writeLine(fds[1], "%s %n %@"));  // formats are text here, never interpreted
    // Lines written at once from several threads never interleave.
    const std::string longLine(10000, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) SystemLog::writeLine(fds[1], std::to_string(t) + longLine);
        });
    }
    for (auto& w : writers) w.join();
    close(fds[1]);
    reader.join();
    close(fds[0]);

    ASSERT_TRUE(received.starts_with("plain\nalready ended\n%s %n %@\n"));
    size_t lines = 0;
    size_t start = received.find("%@\n") + 3;
    while (start < received.size()) {
        const size_t end = received.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(end - start, longLine.size() + 1);
        EXPECT_EQ(received.find_first_not_of('x', start + 1), end);
        start = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 80u);
    EXPECT_FALSE(SystemLog::writeLine(-1, "refused"));
}

TEST(SystemLog, ProcessNameAndRecordsCanBeTurnedOff) {
    EXPECT_EQ(SystemLog::processName(), "platform_tests");
    SystemLog::setSystemLogEnabled(false);
    EXPECT_FALSE(SystemLog::isSystemLogEnabled());
    SystemLog::send(SystemLog::Priority::Warning, "not recorded");
    SystemLog::log(SystemLog::Priority::Warning, "not recorded either", SystemLog::Stream::None);
    SystemLog::setSystemLogEnabled(true);
    // A real record: syslog accepts it whether or not a log daemon listens.
    SystemLog::send(SystemLog::Priority::Debug, "platform_tests: system log check 100% %s");
}
