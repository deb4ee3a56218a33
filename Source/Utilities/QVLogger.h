#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSObject.h"
#include "Foundation/NSString.h"
#include "Utilities/QVTimeStamp.h"

// The environment variables the logger reads once, when it is made.
inline constexpr char QVLogFilter[] = "QVLogFilter";
inline constexpr char QVLogRuntimeOverride[] = "QVLogRuntimeOverride";
inline constexpr char QVLogRuntimeOverridePattern[] = "QVLogRuntimeOverridePattern";

// The one logger of the process. A line is either written or dropped; there are no levels.
//
// Every written line is "<time stamp> <process name>[<pid>:<thread id in hex>] <message>\n" and goes,
// in one write each, to the system log (as "(<thread id>) <message>"), to standard output and, when
// an auxiliary file is set, to that file. With logToFileOnly and an open auxiliary file, lines go to
// the file only.
//
// Which lines are written: when a filter is set, only messages that contain it (case-sensitive; an
// empty filter, like the platform's substring search, contains nothing and so silences the logger).
// Debug output of a component is switched on by the runtime override text (condition tokens and
// source file base names, matched without regard to case, no separators needed) or by the override
// pattern (a regular expression in ICU syntax matched against the file's base name, then the token).
// Both come from the environment at creation (QVLogFilter, QVLogRuntimeOverride,
// QVLogRuntimeOverridePattern).
//
// Thread-safe. Lines are written on the caller's thread and nothing is queued; a writer never waits
// for another writer's file write, and replacing the auxiliary file (setAuxPath) swaps the handle
// under a lock while writes already under way finish on the old file.
class QVLogger : public NSObject {
public:
    // Where lines go besides the auxiliary file. Tests give their own to see what was written.
    struct Outputs {
        // The whole line, ending with a line feed.
        std::function<void(std::string_view line)> standardOutput;
        // The system-log record's message, "(<thread id>) <message>\n", sent at the warning level.
        std::function<void(std::string_view record)> systemLog;
        // Standard output and syslog (System/SystemLog.h).
        static Outputs system();
    };

    // The process-wide logger, made on first use (thread-safe) and never destroyed.
    static std::shared_ptr<QVLogger> sharedLogger();

    // A logger reading the environment now. The process uses sharedLogger(); separate loggers are for
    // tests and tools.
    QVLogger();
    explicit QVLogger(Outputs outputs);
    ~QVLogger() override;

    // "Rolled-": the prefix of rolled copies of log files.
    static std::string rolledLogPrefix();
    // Moves the log file at path aside as "Rolled-<time stamp>-<file name>" in its directory when it
    // is at least maxSize bytes long (logged through the shared logger). Nothing happens for a
    // missing file; a failing move is ignored.
    static void rollLogPath_maxSize(const std::string& path, uint64_t maxSize);
    // Deletes the rolled copies of the log at path (same directory, "Rolled-" prefix, the log's file
    // name as suffix) whose modification date is at least maxAge seconds ago. Never the live log.
    static void deleteRolledLogsForLogPath_maxAge(const std::string& path, double maxAge);

    // "[<file name>:<line>] <message>", the message formatted as NSString::stringWithFormat does;
    // "[<file name>:<line>] <nil>" for a missing format. file is usually __FILE__.
    template <class... Args>
    void logFile_lineNumber_format(const char* file, int lineNumber, std::optional<std::string_view> format,
                                   const Args&... args) {
        logFileMessage(file, lineNumber, format ? std::optional(NSString::stringWithFormat(*format, args...))
                                                : std::nullopt);
    }
    // "<function> <message>"; "<function> <nil>" for a missing format.
    template <class... Args>
    void logFunction_format(const char* function, std::optional<std::string_view> format, const Args&... args) {
        logFunctionMessage(function, format ? std::optional(NSString::stringWithFormat(*format, args...))
                                            : std::nullopt);
    }
    // Applies the filter and writes the message as one line.
    void logString(std::string_view message);

    // Whether debug output of the condition token or of the source file (its base name: last path
    // component without extension) is switched on.
    bool shouldOverrideCondition_file(std::string_view condition, std::string_view file) const;
    // Appends the token to the override text unless the text already contains it (case-sensitive).
    void addRuntimeOverride(std::string_view token);
    // Removes every occurrence of the token from the override text.
    void removeRuntimeOverride(std::string_view token);

    // The auxiliary file: created empty when missing, then appended to. nullopt (or a path that
    // cannot be created or opened) leaves no file, and lines go to the other outputs only.
    void setAuxPath(std::optional<std::string> path);
    std::optional<std::string> auxPath() const;
    void setLogToFileOnly(bool fileOnly) { logToFileOnly_.store(fileOnly, std::memory_order_relaxed); }
    bool logTofileOnly() const { return logToFileOnly_.load(std::memory_order_relaxed); }

    std::optional<std::string> filter() const;
    void setFilter(std::optional<std::string> filter);
    std::optional<std::string> runtimeOverride() const;
    void setRuntimeOverride(std::optional<std::string> runtimeOverride);
    // Whether a valid override pattern came from the environment.
    bool hasRuntimeOverridePattern() const { return pattern_ != nullptr; }

    int pid() const { return pid_; }
    const std::string& procName() const { return procName_; }

private:
    struct AuxFile;
    struct Pattern;

    void logFileMessage(const char* file, int lineNumber, const std::optional<std::string>& message);
    void logFunctionMessage(const char* function, const std::optional<std::string>& message);
    std::shared_ptr<AuxFile> currentFile() const;

    const Outputs outputs_;
    int pid_ = 0;
    std::string procName_;
    std::atomic<bool> logToFileOnly_{false};

    // Settings: read on every line, changed rarely.
    mutable std::mutex settingsMutex_;
    std::optional<std::string> filter_;
    std::optional<std::string> runtimeOverride_;
    std::unique_ptr<const Pattern> pattern_;  // fixed at creation

    // The auxiliary file: writers copy the handle out under the lock and write without it.
    mutable std::mutex fileMutex_;
    std::optional<std::string> auxPath_;
    std::shared_ptr<AuxFile> file_;
};

// Logs through the shared logger with the calling file and line: QV_LOG("Loaded %@ items", count).
#define QV_LOG(...) ::QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, __VA_ARGS__)
// Logs through the shared logger with the calling function's name.
#define QV_LOG_FUNCTION(...) ::QVLogger::sharedLogger()->logFunction_format(__func__, __VA_ARGS__)
