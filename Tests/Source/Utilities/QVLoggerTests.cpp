/*
 * Tests QVLogger by catching its two output callbacks in memory and by reading back the log files
 * it writes into a temporary directory. The fixture first clears the environment variables that
 * steer a logger, so a test that needs one sets it and then builds its logger. Output is checked
 * directly after each call, because a line has reached the callbacks and the file by the time the
 * call returns. The later tests cover writing from several threads while the file is swapped,
 * rolling and deleting old logs by static functions, and the shared instance.
 */
#include "Utilities/QVLogger.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSFileManager.h"
#include "Platform/Foundation/DateTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "System/SystemLog.h"
#include "Utilities/QVTimeStamp.h"

namespace {

using date_tests::utc;

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentGuard {
public:
    // The old value is saved only the first time a name is set. A loop that sets the filter to
    // "Bag" and then to "" would otherwise restore "Bag" instead of what was there before the
    // test. An absent value unsets the variable, which is not the same as setting it to an empty
    // string.
    void set(const char* name, std::optional<std::string> value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            // The text is copied because the pointer from getenv may become stale once the
            // variable is changed. An empty optional records that the variable was not set, so the
            // destructor removes it again.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvironmentGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// What a logger wrote to its standard output and system log.
struct Captured {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> records;

    // Both callbacks keep a plain `this`, so the Captured object must stay in place and outlive
    // the logger that uses them. They copy the text, since a string_view does not own its
    // characters.
    QVLogger::Outputs outputs() {
        return {[this](std::string_view line) {
                    std::lock_guard lock(mutex);
                    lines.emplace_back(line);
                },
                [this](std::string_view record) {
                    std::lock_guard lock(mutex);
                    records.emplace_back(record);
                }};
    }
};

// A file that does not exist reads as an empty string, just like an empty one; the filter test
// relies on this when nothing has been written.
std::string readLogFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeLogFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// The message part of a written line (after "] ").
std::string messageOf(const std::string& line) {
    // The first "] " is the one that closes the process and thread part, so a message that begins
    // with its own bracket, such as "[QVBag.m:42] three", is kept whole. The line break at the end
    // stays too.
    const size_t bracket = line.find("] ");
    return bracket == std::string::npos ? line : line.substr(bracket + 2);
}

// "yyyy-MM-dd HH:mm:ss.SSS <name>[<pid>:<tid>] writer <t> line <i>", nothing more, nothing less.
bool isWholeLine(const std::string& line) {
    const size_t at = line.find("] writer ");
    // Two lines run together would contain the marker twice.
    if (at == std::string::npos || line.find("] writer ", at + 1) != std::string::npos) return false;
    int writer = 0;
    int number = 0;
    char extra = 0;
    if (std::sscanf(line.c_str() + at, "] writer %d line %d%c", &writer, &number, &extra) != 2) return false;
    const std::string stamp = line.substr(0, 24);
    for (size_t i = 0; i < stamp.size(); ++i) {
        const char expected = "0000-00-00 00:00:00.000 "[i];
        // In the template a 0 stands for any digit and every other character must match exactly.
        // The cast is needed because isdigit is undefined for negative char values.
        if (expected == '0' ? !std::isdigit(static_cast<unsigned char>(stamp[i])) : stamp[i] != expected) return false;
    }
    // The bracket that opens the process and thread part must come before the marker; if it is
    // missing, find answers npos, which is larger than `at`, and the line is rejected.
    return line.find('[') < at;
}

class QVLoggerTest : public TemporaryDirectoryTest {
protected:
    QVLoggerTest() {
        // The variables may be set in the shell running the tests.
        environment_.set(QVLogFilter, std::nullopt);
        // A filter or override left over from the shell would change which lines are written and
        // break the counts in the tests. This runs before a test body can build a logger.
        environment_.set(QVLogRuntimeOverride, std::nullopt);
        environment_.set(QVLogRuntimeOverridePattern, std::nullopt);
    }

    // The logger writes into a member of the fixture, which outlives the loggers held in local
    // variables of a test.
    std::shared_ptr<QVLogger> makeLogger() { return std::make_shared<QVLogger>(captured_.outputs()); }

    EnvironmentGuard environment_;
    Captured captured_;
    date_tests::SettingsGuard settings_;
};

TEST_F(QVLoggerTest, WritesTheLineLayoutToStandardOutputAndTheSystemLog) {
    NSTimeZone::setDefaultTimeZone(date_tests::zone("GMT"));
    NSLocale::setCurrentLocaleIdentifier("en_US");
    // The 42 milliseconds have to appear as ".042", so the padding to three digits is checked as
    // well.
    date_tests::setNow(utc(2026, 3, 5, 14, 7, 9).dateByAddingTimeInterval(0.042));
    auto logger = makeLogger();
    // logString takes its text literally: the "%@" has no argument and must come out unchanged.
    // The expected text below is itself built from a format, which is why it is written there as
    // "%%@".
    logger->logString("hello %@ world");

    ASSERT_EQ(captured_.lines.size(), 1u);
    const std::string tid = NSString::stringWithFormat("%x", static_cast<unsigned>(::gettid()));
    EXPECT_EQ(captured_.lines[0], NSString::stringWithFormat("2026-03-05 14:07:09.042 %@[%d:%@] hello %%@ world\n",
                                                             logger->procName(), ::getpid(), tid));
    EXPECT_EQ(logger->procName(), SystemLog::processName());
    ASSERT_EQ(captured_.records.size(), 1u);
    // The record for the system log holds only the thread number in hexadecimal and the message,
    // without time, process name or process number.
    EXPECT_EQ(captured_.records[0], "(" + tid + ") hello %@ world\n");
}

TEST_F(QVLoggerTest, TimeStampsUseTheCalendarYearAndTheDefaultZone) {
    NSLocale::setCurrentLocaleIdentifier("en_US");
    const std::tuple<const char*, NSDate, const char*> cases[] = {
        // 29 December 2025 falls in the first week of 2026: the calendar year must still be 2025.
        {"GMT", utc(2025, 12, 29, 10), "2025-12-29 10:00:00.000"},
        {"GMT", utc(2026, 1, 1, 0, 0, 0).dateByAddingTimeInterval(-0.001), "2025-12-31 23:59:59.999"},
        {"America/Los_Angeles", utc(2026, 3, 5, 22, 7, 9), "2026-03-05 14:07:09.000"},
        {"Asia/Kolkata", utc(2026, 3, 5, 22, 7, 9), "2026-03-06 03:37:09.000"},
    };
    // One millisecond before midnight must stay in the old year and not be rounded up. Los Angeles
    // is 8 hours behind on that day, so 22:07 becomes 14:07; Kolkata is 5 hours 30 minutes ahead,
    // so it becomes 03:37 on the next day.
    for (const auto& [zone, date, expected] : cases) {
        NSTimeZone::setDefaultTimeZone(date_tests::zone(zone));
        EXPECT_EQ(QVTimeStampForDate(date), expected) << zone;
    }
    date_tests::setNow(utc(2025, 12, 29, 10));
    NSTimeZone::setDefaultTimeZone(date_tests::zone("GMT"));
    EXPECT_EQ(QVTimeStamp(), "2025-12-29 10:00:00.000");
}

TEST_F(QVLoggerTest, MessageLayouts) {
    auto logger = makeLogger();
    // Only the last component of the path is written. A missing format gives "<nil>" in both
    // layouts, and the last call shows again that a plain string is not treated as a format.
    logger->logFile_lineNumber_format("/src/Framework/Bag/QVBag.m", 42, "%@ items in %d s", "three", 7);
    logger->logFile_lineNumber_format("QVBag.m", 7, std::nullopt);
    logger->logFunction_format("-[QVBag update]", "status %@", 200);
    logger->logFunction_format("-[QVBag update]", std::nullopt);
    logger->logString("plain [text] %d");

    const std::vector<std::string> expected = {
        "[QVBag.m:42] three items in 7 s",
        "[QVBag.m:7] <nil>",
        "-[QVBag update] status 200",
        "-[QVBag update] <nil>",
        "plain [text] %d",
    };
    // This check must stop the test on failure, since the loop below indexes the captured lines by
    // the expected count.
    ASSERT_EQ(captured_.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(captured_.lines[i].substr(captured_.lines[i].find("] ") + 2), expected[i] + "\n") << i;
    }
}

TEST_F(QVLoggerTest, TheFilterFromTheEnvironmentDropsLinesEverywhere) {
    const std::string file = pathFor("filtered.log");
    const std::tuple<std::optional<std::string>, const char*, bool> cases[] = {
        {"Bag", "Failed to fetch Bag", true},
        {"Bag", "cache miss", false},
        {"bag", "Failed to fetch Bag", false},  // case-sensitive
        // Present but empty: the platform's substring search never finds an empty string, so an
        // empty filter silences the logger.
        {"", "anything", false},
        {std::nullopt, "anything", true},
    };
    for (const auto& [filter, message, written] : cases) {
        // The variable has to be set before the logger of this case is built. Declaring `captured`
        // ahead of the logger also means that it is destroyed after it.
        environment_.set(QVLogFilter, filter);
        Captured captured;
        auto logger = std::make_shared<QVLogger>(captured.outputs());
        EXPECT_EQ(logger->filter(), filter);
        // The cases share one file, so it is removed each time; otherwise the line written by the
        // first case would still be found in the second, which expects none.
        NSFileManager::defaultManager()->removeItemAtPath_error(file);
        logger->setAuxPath(file);
        logger->logString(message);
        const size_t count = written ? 1 : 0;
        EXPECT_EQ(captured.lines.size(), count) << message;
        EXPECT_EQ(captured.records.size(), count) << message;
        EXPECT_EQ(readLogFile(file).empty(), !written) << message;
    }
}

TEST_F(QVLoggerTest, DebugSwitchesFromTheOverrideTextAndPattern) {
    struct Case {
        std::optional<std::string> overrideText;
        std::optional<std::string> pattern;
        const char* condition;
        const char* file;
        bool expected;
    };
    // The override text matches when it contains the condition, in any letter case, or the file's
    // base name. "kMovieNotificationDebugCacheManager" therefore switches on
    // kMovieNotificationDebug in any file and everything in CacheManager.m, but not kOther in
    // Other.m. The pattern is searched for in the condition and in the base name without its
    // extension, so "^Cache" finds "CacheManager" while "^Cache$" does not. One match from either
    // source is enough, as the last case shows.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "kMovieNotificationDebug", "/src/CacheManager.m", false},
        {"", std::nullopt, "kMovieNotificationDebug", "/src/CacheManager.m", false},
        {"kmovienotificationdebug", std::nullopt, "kMovieNotificationDebug", "/src/Other.m", true},
        {"kMovieNotificationDebugCacheManager", std::nullopt, "kMovieNotificationDebug", "/x/Y.m", true},
        {"kMovieNotificationDebugCacheManager", std::nullopt, "kOther", "/src/CacheManager.m", true},
        {"kMovieNotificationDebugCacheManager", std::nullopt, "kOther", "/src/Other.m", false},
        {"CacheManager.m", std::nullopt, "kOther", "/src/CacheManager.m", true},  // base name inside the text
        {std::nullopt, "^Cache", "kOther", "/src/CacheManager.m", true},
        {std::nullopt, "Notification", "kMovieNotificationDebug", "/src/Other.m", true},
        {std::nullopt, "\\.m$", "kOther", "/src/CacheManager.m", false},  // the extension is not matched
        {std::nullopt, "^Cache$", "kOther", "/src/CacheManager.m", false},
        {"kUnrelated", "Manager$", "kOther", "/src/CacheManager.m", true},
    };
    for (const Case& c : cases) {
        environment_.set(QVLogRuntimeOverride, c.overrideText);
        environment_.set(QVLogRuntimeOverridePattern, c.pattern);
        auto logger = makeLogger();
        EXPECT_EQ(logger->shouldOverrideCondition_file(c.condition, c.file), c.expected)
            << c.overrideText.value_or("(none)") << " / " << c.pattern.value_or("(none)") << " / " << c.condition
            << " / " << c.file;
    }
    // Neither building these loggers nor asking them about a condition writes a line.
    EXPECT_TRUE(captured_.lines.empty());
}

TEST_F(QVLoggerTest, AnInvalidPatternIsLoggedOnceAndIgnored) {
    environment_.set(QVLogRuntimeOverridePattern, "(unclosed");
    auto logger = makeLogger();
    EXPECT_FALSE(logger->hasRuntimeOverridePattern());
    // Condition and file both contain the pattern's text, yet the answer is no: a pattern that
    // does not compile is not used as plain text instead.
    EXPECT_FALSE(logger->shouldOverrideCondition_file("(unclosed", "/src/(unclosed.m"));
    // There is still one line after both calls above, so the error is not repeated for each
    // question.
    ASSERT_EQ(captured_.lines.size(), 1u);
    const std::string& line = captured_.lines[0];
    EXPECT_NE(line.find("] [QVLogger.cpp:"), std::string::npos) << line;
    EXPECT_NE(line.find("] Invalid RegexPattern: (unclosed -- Error: The value"), std::string::npos) << line;

    // That line passes through the filter like any other.
    environment_.set(QVLogFilter, "Bag");
    Captured filtered;
    // "Bag" does not occur in the message about the pattern, so this logger stays silent.
    auto quiet = std::make_shared<QVLogger>(filtered.outputs());
    EXPECT_TRUE(filtered.lines.empty());
}

TEST_F(QVLoggerTest, AddingAndRemovingOverrideTokens) {
    auto logger = makeLogger();
    EXPECT_EQ(logger->runtimeOverride(), std::nullopt);
    logger->addRuntimeOverride("kBagDebug");
    logger->addRuntimeOverride("CacheManager");
    // Tokens are joined without a separator, and one that is already in the text is not added
    // again.
    logger->addRuntimeOverride("kBagDebug");  // already there
    EXPECT_EQ(logger->runtimeOverride(), "kBagDebugCacheManager");
    EXPECT_TRUE(logger->shouldOverrideCondition_file("kbagdebug", "/x/Other.m"));
    // The extension is dropped whatever its length, so a .mm file is matched by "CacheManager"
    // too.
    EXPECT_TRUE(logger->shouldOverrideCondition_file("kOther", "/x/CacheManager.mm"));

    logger->setRuntimeOverride("kBagDebug-kBagDebug");
    logger->removeRuntimeOverride("kBagDebug");
    // Both occurrences are removed, and what stood between them stays as the new text.
    EXPECT_EQ(logger->runtimeOverride(), "-");
    EXPECT_FALSE(logger->shouldOverrideCondition_file("kBagDebug", "/x/Other.m"));
}

TEST_F(QVLoggerTest, AuxiliaryFileIsCreatedAppendedAndSwitchedOff) {
    const std::string existing = pathFor("existing.log");
    writeLogFile(existing, "earlier\n");
    auto logger = makeLogger();

    logger->setAuxPath(existing);
    EXPECT_EQ(logger->auxPath(), existing);
    logger->logString("one");
    const std::string fresh = pathFor("fresh.log");
    logger->setAuxPath(fresh);
    logger->logString("two");
    logger->setAuxPath(std::nullopt);
    logger->logString("three");

    const std::string first = readLogFile(existing);
    ASSERT_TRUE(first.starts_with("earlier\n")) << first;
    // The earlier content is 8 bytes long and must survive, so an existing file is appended to and
    // not emptied.
    EXPECT_EQ(first.substr(8), captured_.lines[0]);  // the same bytes as standard output
    // An exact match shows that neither "one", logged before the switch, nor "three", logged after
    // the file was turned off, went into this file.
    EXPECT_EQ(readLogFile(fresh), captured_.lines[1]);
    EXPECT_EQ(captured_.lines.size(), 3u);

    // A path that cannot be opened leaves no file; lines still reach the other outputs.
    logger->setAuxPath(pathFor("missing-folder/x.log"));
    logger->logString("four");
    EXPECT_EQ(captured_.lines.size(), 4u);
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(pathFor("missing-folder/x.log")));
}

TEST_F(QVLoggerTest, FileOnlyNeedsAnOpenFile) {
    auto logger = makeLogger();
    logger->setLogToFileOnly(true);
    // With no file open, the setting has no effect and the line still goes to both other outputs,
    // so it is not lost.
    logger->logString("no file yet");
    EXPECT_EQ(captured_.lines.size(), 1u);
    EXPECT_EQ(captured_.records.size(), 1u);

    const std::string file = pathFor("only.log");
    logger->setAuxPath(file);
    logger->logString("to the file only");
    // The counts are still those of the first line: once a file is open, the other outputs are
    // skipped.
    EXPECT_EQ(captured_.lines.size(), 1u);
    EXPECT_EQ(captured_.records.size(), 1u);
    EXPECT_EQ(messageOf(readLogFile(file)), "to the file only\n");
}

TEST_F(QVLoggerTest, LinesStayWholeWhileTheFileIsSwapped) {
    auto logger = std::make_shared<QVLogger>(QVLogger::Outputs{});
    const std::string files[] = {pathFor("a.log"), pathFor("b.log")};
    // The file is set before the threads start; lines logged earlier would have no file to go to
    // and would be missing from the total.
    logger->setAuxPath(files[0]);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // `t` is captured by value because the loop goes on changing it while the threads run;
            // the logger can be captured by reference because they are joined before the test
            // ends.
            for (int i = 0; i < kLines; ++i) logger->logString("writer " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    // Each file is opened again about 50 times, so the total below also depends on every opening
    // appending to what is there.
    for (int swap = 0; swap < 100; ++swap) logger->setAuxPath(files[swap % 2]);
    for (auto& writer : writers) writer.join();

    size_t total = 0;
    for (const std::string& file : files) {
        std::istringstream lines(readLogFile(file));
        for (std::string line; std::getline(lines, line); ++total) ASSERT_TRUE(isWholeLine(line)) << line;
    }
    // Which file a line lands in depends on timing, so only the sum is fixed: 4 threads with 200
    // lines each make 800.
    EXPECT_EQ(total, size_t(kThreads * kLines));
}

// Rolling and pruning log through the shared logger; keep those lines out of the machine's log.
class LogFilesTest : public QVLoggerTest {
protected:
    LogFilesTest() { SystemLog::setSystemLogEnabled(false); }
    ~LogFilesTest() override { SystemLog::setSystemLogEnabled(true); }
};

TEST_F(LogFilesTest, RollsAtTheMaximumSize) {
    NSTimeZone::setDefaultTimeZone(date_tests::zone("GMT"));
    NSLocale::setCurrentLocaleIdentifier("en_US");
    // The time becomes part of the rolled file's name, down to the millisecond, so the clock has
    // to stand still for the name to be predictable.
    date_tests::setNow(utc(2026, 3, 5, 14, 7, 9).dateByAddingTimeInterval(0.042));
    const std::string log = pathFor("MovieNotifications.log");
    const std::string rolled = pathFor("Rolled-2026-03-05 14:07:09.042-MovieNotifications.log");
    auto fileManager = NSFileManager::defaultManager();

    QVLogger::rollLogPath_maxSize(log, 10);  // no file: nothing happens
    EXPECT_EQ(fileManager->contentsOfDirectoryAtPath_error(temporaryPath())->size(), 0u);

    // The limit is inclusive: with a maximum of 10, a file of 9 bytes stays and one of 10 is
    // rolled.
    writeLogFile(log, std::string(9, 'x'));
    QVLogger::rollLogPath_maxSize(log, 10);
    EXPECT_TRUE(fileManager->fileExistsAtPath(log));
    EXPECT_FALSE(fileManager->fileExistsAtPath(rolled));

    writeLogFile(log, std::string(10, 'x'));
    QVLogger::rollLogPath_maxSize(log, 10);
    // The log is moved, not copied: the old name is gone and the rolled name, in the same
    // directory, holds the same bytes.
    EXPECT_FALSE(fileManager->fileExistsAtPath(log));
    EXPECT_EQ(readLogFile(rolled), std::string(10, 'x'));
    EXPECT_EQ(QVLogger::rolledLogPrefix(), "Rolled-");
}

TEST_F(LogFilesTest, DeletesRolledCopiesByAge) {
    const NSDate now = utc(2026, 3, 5, 12);
    date_tests::setNow(now);
    auto fileManager = NSFileManager::defaultManager();
    struct File {
        const char* name;
        double age;
        bool kept;
    };
    // A file is deleted only if it has the rolled prefix, belongs to exactly this log and is at
    // least 3600 seconds old. "MovieNotifications.log" ends in "Notifications.log", so comparing
    // name endings alone could mix up the two logs.
    const File files[] = {
        {"MovieNotifications.log", 10000, true},                                // the live log
        {"Rolled-2026-03-01 10:00:00.000-MovieNotifications.log", 10000, false},
        {"Rolled-2026-03-05 11:00:00.000-MovieNotifications.log", 3600, false},  // exactly the maximum age
        {"Rolled-2026-03-05 11:30:00.000-MovieNotifications.log", 1800, true},
        {"Rolled-2026-03-01 10:00:00.000-Other.log", 10000, true},              // another log
        {"Rolled-2026-03-01 10:00:00.000-Notifications.log", 10000, true},      // a log whose name is a suffix
        {"Unrelated-MovieNotifications.log", 10000, true},
    };
    for (const File& file : files) {
        writeLogFile(pathFor(file.name), "x");
        // A file just written carries the real time, so its date is set relative to the test's own
        // clock to give it the wanted age.
        ASSERT_TRUE(fileManager->setAttributes_ofItemAtPath_error(
            Value::dictionary({{NSFileModificationDate, Value(now.dateByAddingTimeInterval(-file.age))}}),
            pathFor(file.name)));
    }
    QVLogger::deleteRolledLogsForLogPath_maxAge(pathFor("MovieNotifications.log"), 3600);
    for (const File& file : files) EXPECT_EQ(fileManager->fileExistsAtPath(pathFor(file.name)), file.kept) << file.name;

    QVLogger::deleteRolledLogsForLogPath_maxAge(pathFor("missing-folder/x.log"), 0);  // nothing to list
}

TEST(QVLoggerShared, IsOneInstance) {
    auto first = QVLogger::sharedLogger();
    std::shared_ptr<QVLogger> fromThread;
    // The join comes before the comparison, so the pointer stored by the other thread is complete
    // when it is read.
    std::thread([&] { fromThread = QVLogger::sharedLogger(); }).join();
    EXPECT_EQ(first, fromThread);
    EXPECT_EQ(first->pid(), ::getpid());
}

}  // namespace
