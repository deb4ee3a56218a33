/*
 * Filters, formats and writes log lines, and rolls and deletes old log files. The logging
 * templates pass formatted text to the file or function variant, which adds its prefix and calls
 * logString; there the filter decides, the line is built and the outputs are written on the
 * caller's thread. One mutex guards the filter and override text, another the auxiliary file and
 * its path, and no method holds both at once. The static functions for log files work on paths
 * alone and report through the shared logger.
 */
#include "Utilities/QVLogger.h"

#include <fcntl.h>
#include <unistd.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cerrno>

#include "Foundation/NSDate.h"
#include "Foundation/NSError.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSProcessInfo.h"
#include "ObjC/ObjCClass.h"
#include "System/SystemLog.h"

OBJC_REGISTER_CLASS(QVLogger, NSObject);

namespace {

// The kernel's number for the calling thread, as tools like top and gdb show it.
unsigned threadNumber() {
    // Asked of the kernel once per thread and then kept, as every written line needs it.
    thread_local const unsigned number = static_cast<unsigned>(::gettid());
    return number;
}

bool containsCaseInsensitive(std::string_view text, std::string_view token) {
    // An empty token matches nothing, so a caller without a condition does not switch output on by
    // accident.
    return !token.empty() &&
           NSString::rangeOfString(text, token, NSCaseInsensitiveSearch).location != NSNotFound;
}

}  // namespace

// Owns the descriptor and closes it once. Copies are forbidden because each would close the same
// number again, which by then may belong to another file; sharing goes through shared_ptr instead.
struct QVLogger::AuxFile {
    explicit AuxFile(int descriptor) : fd(descriptor) {}
    ~AuxFile() { ::close(fd); }
    AuxFile(const AuxFile&) = delete;
    AuxFile& operator=(const AuxFile&) = delete;

    // The file is opened for appending, so whole lines from several threads land one after another.
    void write(std::string_view line) const {
        // A write may take only part of the line, so the loop goes on with what is left.
        while (!line.empty()) {
            const ssize_t n = ::write(fd, line.data(), line.size());
            if (n < 0) {
                // A signal arrived before anything was written, so the same bytes are tried again.
                if (errno == EINTR) continue;
                return;  // logging goes on through the other outputs
            }
            line.remove_prefix(size_t(n));
        }
    }

    const int fd;
};

// A compiled regular expression (ICU syntax, as the platform's). The compiled pattern is shared by
// every thread; each search makes its own matcher.
struct QVLogger::Pattern {
    std::unique_ptr<icu::RegexPattern> regex;

    bool find(std::string_view text) const {
        // The matcher refers to this string rather than copying it, so the string must outlive the
        // matcher.
        const icu::UnicodeString subject =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(subject, status));
        if (U_FAILURE(status) || !matcher) return false;
        // Looks for a match anywhere in the text: the pattern "Movie" finds "QVMovieView". A
        // search that ends in an error counts as no match.
        const bool found = matcher->find(status);
        return U_SUCCESS(status) && found;
    }
};

QVLogger::Outputs QVLogger::Outputs::system() {
    return Outputs{
        [](std::string_view line) { SystemLog::writeStandardOutput(line); },
        [](std::string_view record) { SystemLog::send(SystemLog::Priority::Warning, record); },
    };
}

std::shared_ptr<QVLogger> QVLogger::sharedLogger() {
    // Held by a static that is never destroyed, so lines logged while the process exits still work.
    static const std::shared_ptr<QVLogger>* shared = new std::shared_ptr<QVLogger>(std::make_shared<QVLogger>());
    return *shared;
}

QVLogger::QVLogger() : QVLogger(Outputs::system()) {}

QVLogger::QVLogger(Outputs outputs) : outputs_(std::move(outputs)) {
    // The process id and name are set first because the message about an invalid pattern, further
    // down, is already a full log line that prints them.
    const auto processInfo = NSProcessInfo::processInfo();
    pid_ = processInfo->processIdentifier();
    procName_ = processInfo->processName();

    const auto environment = processInfo->environment();
    // An absent variable leaves the filter unset, and every line passes; a variable set to empty
    // text still counts as a filter.
    if (auto it = environment.find(QVLogFilter); it != environment.end()) filter_ = it->second;
    if (auto it = environment.find(QVLogRuntimeOverride); it != environment.end()) runtimeOverride_ = it->second;
    if (auto it = environment.find(QVLogRuntimeOverridePattern); it != environment.end()) {
        const std::string& text = it->second;
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> regex(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), 0,
            where, status));
        // After a failed compilation pattern_ stays null, and only the override text can switch
        // debug output on.
        if (U_SUCCESS(status) && regex) {
            pattern_ = std::make_unique<const Pattern>(Pattern{std::move(regex)});
        } else {
            const NSError error = NSError::errorWithDescription(
                NSCocoaErrorDomain, 2048,
                NSString::stringWithFormat("The value “%@” is invalid (%s at offset %d).", text, u_errorName(status),
                                           where.offset));
            // Goes through the filter set above, like every other line.
            logFile_lineNumber_format(__FILE__, __LINE__, "Invalid RegexPattern: %@ -- Error: %@", text, error);
        }
    }
}

// Defined here because destroying pattern_ needs the complete Pattern type, which the header only
// declares.
QVLogger::~QVLogger() = default;

// ---- Writing -----------------------------------------------------------------------------------

void QVLogger::logFileMessage(const char* file, int lineNumber, const std::optional<std::string>& message) {
    const std::string name = NSString::lastPathComponent(file ? file : "");
    // The message goes in as an argument, never as the format, so a "%" in it is printed as it
    // stands.
    logString(message ? NSString::stringWithFormat("[%@:%d] %@", name, lineNumber, *message)
                      : NSString::stringWithFormat("[%@:%d] <nil>", name, lineNumber));
}

void QVLogger::logFunctionMessage(const char* function, const std::optional<std::string>& message) {
    const char* name = function ? function : "";
    logString(message ? NSString::stringWithFormat("%s %@", name, *message)
                      : NSString::stringWithFormat("%s <nil>", name));
}

void QVLogger::logString(std::string_view message) {
    {
        std::lock_guard lock(settingsMutex_);
        // The tested text already carries its file or function prefix, so the filter
        // "QVLogger.cpp" selects the lines of that file. Time stamp, process name and thread
        // number are not searched. The lock ends with this block, so slow outputs do not hold up
        // changes to the settings.
        if (filter_ && !NSString::containsString(message, *filter_)) return;
    }
    const unsigned thread = threadNumber();
    // The process id is decimal and the thread number hexadecimal: on Linux, the main thread of
    // process 1234 shows as "[1234:4d2]", the same number twice.
    const std::string line = NSString::stringWithFormat("%@ %@[%d:%x] %@\n", QVTimeStamp(), procName_, pid_,
                                                        thread, message);
    // One copy of the handle serves the whole call, so the test and the write see the same file,
    // and its descriptor stays open even if setAuxPath swaps it meanwhile.
    const std::shared_ptr<AuxFile> file = currentFile();
    // File-only mode without an open file falls through to the other outputs, so the line is not
    // lost.
    if (file && logTofileOnly()) {
        file->write(line);
        return;
    }
    if (outputs_.systemLog) outputs_.systemLog(NSString::stringWithFormat("(%x) %@\n", thread, message));
    if (outputs_.standardOutput) outputs_.standardOutput(line);
    if (file) file->write(line);
}

std::shared_ptr<QVLogger::AuxFile> QVLogger::currentFile() const {
    std::lock_guard lock(fileMutex_);
    return file_;
}

void QVLogger::setAuxPath(std::optional<std::string> path) {
    // The new file is opened before the lock is taken, so writers do not wait for the file system.
    std::shared_ptr<AuxFile> opened;
    if (path) {
        // O_CREAT makes a missing file empty; O_APPEND puts every write at the end.
        const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) opened = std::make_shared<AuxFile>(fd);
    }
    // Declared outside the locked block, so the old descriptor is closed after the mutex is
    // released.
    std::shared_ptr<AuxFile> previous;
    {
        std::lock_guard lock(fileMutex_);
        auxPath_ = std::move(path);
        previous = std::exchange(file_, std::move(opened));
    }
    // The old file closes here, or when the last write still using it ends.
}

std::optional<std::string> QVLogger::auxPath() const {
    std::lock_guard lock(fileMutex_);
    return auxPath_;
}

// ---- Settings ----------------------------------------------------------------------------------

std::optional<std::string> QVLogger::filter() const {
    std::lock_guard lock(settingsMutex_);
    return filter_;
}

void QVLogger::setFilter(std::optional<std::string> filter) {
    std::lock_guard lock(settingsMutex_);
    filter_ = std::move(filter);
}

std::optional<std::string> QVLogger::runtimeOverride() const {
    std::lock_guard lock(settingsMutex_);
    return runtimeOverride_;
}

void QVLogger::setRuntimeOverride(std::optional<std::string> runtimeOverride) {
    std::lock_guard lock(settingsMutex_);
    runtimeOverride_ = std::move(runtimeOverride);
}

void QVLogger::addRuntimeOverride(std::string_view token) {
    std::lock_guard lock(settingsMutex_);
    std::string text = runtimeOverride_.value_or(std::string());
    // This is a substring test: "Movie" is not added when the text already holds "MovieView".
    if (NSString::containsString(text, token)) return;
    // Tokens are joined without a separator: "Foo" and then "Bar" give "FooBar", in which both are
    // still found.
    text += token;
    runtimeOverride_ = std::move(text);
}

void QVLogger::removeRuntimeOverride(std::string_view token) {
    std::lock_guard lock(settingsMutex_);
    // Works on the plain text, not on whole tokens: removing "Movie" from "MovieView" leaves
    // "View".
    if (runtimeOverride_ && !token.empty())
        runtimeOverride_ = NSString::stringByReplacingOccurrencesOfString(*runtimeOverride_, token, "");
}

bool QVLogger::shouldOverrideCondition_file(std::string_view condition, std::string_view file) const {
    const std::string baseName = NSString::stringByDeletingPathExtension(NSString::lastPathComponent(file));
    // The getter returns a copy made under the lock, so the searches run without it.
    if (const auto text = runtimeOverride(); text && !text->empty()) {
        // The token and the base name are looked for inside the override text, not the other way
        // round: the text "qvlogger" switches on "QVLogger.cpp", while "QVLogger.cpp" as text
        // would also do.
        if (containsCaseInsensitive(*text, condition) || containsCaseInsensitive(*text, baseName)) return true;
    }
    // Asked only when the text gave no match. No lock is needed, since pattern_ is set in the
    // constructor and never changed.
    if (pattern_) return pattern_->find(baseName) || pattern_->find(condition);
    return false;
}

// ---- Log files ---------------------------------------------------------------------------------

std::string QVLogger::rolledLogPrefix() { return "Rolled-"; }

void QVLogger::rollLogPath_maxSize(const std::string& path, uint64_t maxSize) {
    const auto fileManager = NSFileManager::defaultManager();
    const auto attributes = fileManager->attributesOfItemAtPath_error(path);
    if (!attributes) return;
    const int64_t size = (*attributes)[NSFileSize].integerValue();
    // The sign is tested before the cast, because -1 would turn into a huge unsigned size and roll
    // the file. With a limit of 1000, a file of 999 bytes stays and one of 1000 is rolled.
    if (size < 0 || static_cast<uint64_t>(size) < maxSize) return;
    // "logs/a.log" becomes "logs/Rolled-<time stamp>-a.log". The deletion below finds copies by
    // this prefix and ending, so both must change together.
    const std::string rolledPath = NSString::stringByAppendingPathComponent(
        NSString::stringByDeletingLastPathComponent(path),
        rolledLogPrefix() + QVTimeStamp() + "-" + NSString::lastPathComponent(path));
    // Logged before the move, so the line appears even when the move then fails.
    sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "Rolling Log: %@ -> %@", path, rolledPath);
    fileManager->moveItemAtPath_toPath_error(path, rolledPath);
}

void QVLogger::deleteRolledLogsForLogPath_maxAge(const std::string& path, double maxAge) {
    const auto fileManager = NSFileManager::defaultManager();
    const std::string directory = NSString::stringByDeletingLastPathComponent(path);
    // A rolled copy ends with "-" and the log's own name, so the copies of "Notifications.log" are
    // told apart from those of "MovieNotifications.log" in the same folder.
    const std::string suffix = "-" + NSString::lastPathComponent(path);
    // A bare file name has no directory part, so the current directory is listed instead.
    const auto entries = fileManager->contentsOfDirectoryAtPath_error(directory.empty() ? "." : directory);
    if (!entries) return;
    const NSDate now = NSDate::date();
    for (const std::string& name : *entries) {
        // The live log cannot match, since no name ends with "-" followed by the whole of itself.
        if (!name.starts_with(rolledLogPrefix()) || !name.ends_with(suffix)) continue;
        const std::string rolledPath = NSString::stringByAppendingPathComponent(directory, name);
        const auto attributes = fileManager->attributesOfItemAtPath_error(rolledPath);
        const NSDate* modified = attributes ? (*attributes)[NSFileModificationDate].asDate() : nullptr;
        // A copy whose date cannot be read is kept. With a maxAge of 3600, a copy last modified
        // 3599 seconds ago stays and one of 3600 is deleted.
        if (!modified || now.timeIntervalSinceDate(*modified) < maxAge) continue;
        sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "Deleting Rolled Log: %@", rolledPath);
        fileManager->removeItemAtPath_error(rolledPath);
    }
}
