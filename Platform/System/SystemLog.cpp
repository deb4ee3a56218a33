/*
 * Sends messages to syslog and writes whole lines to descriptors. log does both: it calls send,
 * which an atomic switch can turn off, then writes to the chosen stream whatever the switch says.
 * Stream writes share one mutex across all descriptors, while syslog records do not take it.
 */
#include "System/SystemLog.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace SystemLog {

namespace {

std::atomic<bool> systemLogEnabled{true};

std::mutex& streamMutex() {
    static std::mutex m;
    return m;
}

std::string readProcessName() {
    std::string name = program_invocation_short_name ? program_invocation_short_name : "";
    return name.empty() ? std::string("process") : name;
}

}  // namespace

std::string processName() {
    // Never destroyed, so a thread may still ask for the name while the process exits.
    static const auto& name = *new std::string(readProcessName());
    return name;
}

void send(Priority priority, std::string_view message) {
    // Tested before the connection is opened, so a process that turns records off first never
    // opens it.
    if (!systemLogEnabled.load(std::memory_order_relaxed)) return;
    static std::once_flag opened;
    std::call_once(opened, [] {
        // openlog keeps the pointer, so the ident must live as long as the process.
        static const auto& ident = *new std::string(processName());
        openlog(ident.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    });
    // syslog needs a terminated string, which a string_view need not be. The fixed "%s" keeps
    // percent signs in a message from being read as a format.
    const std::string text(message);
    syslog(static_cast<int>(priority), "%s", text.c_str());
}

bool writeLine(int fd, std::string_view line) {
    std::string buffer;
    // An empty line becomes a single line feed. The text is copied so that the line and its line
    // feed go out in the same write.
    if (line.empty() || line.back() != '\n') {
        buffer.reserve(line.size() + 1);
        buffer.append(line);
        buffer += '\n';
        line = buffer;
    }
    // The lock keeps lines whole even when the descriptor takes a line in several pieces.
    std::lock_guard lock(streamMutex());
    while (!line.empty()) {
        const ssize_t n = ::write(fd, line.data(), line.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take part of the line: if 4 of 10 bytes are taken, the loop goes on with the
        // remaining 6.
        line.remove_prefix(size_t(n));
    }
    return true;
}

bool writeStandardOutput(std::string_view line) { return writeLine(STDOUT_FILENO, line); }
bool writeStandardError(std::string_view line) { return writeLine(STDERR_FILENO, line); }

// A failed stream write is not reported to the caller; writeLine answers for that.
void log(Priority priority, std::string_view message, Stream stream) {
    send(priority, message);
    if (stream == Stream::StandardOutput) writeStandardOutput(message);
    else if (stream == Stream::StandardError) writeStandardError(message);
}

void setSystemLogEnabled(bool enabled) { systemLogEnabled.store(enabled); }
bool isSystemLogEnabled() { return systemLogEnabled.load(); }

}  // namespace SystemLog
