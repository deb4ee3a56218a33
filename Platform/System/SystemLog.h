#pragma once

#include <string>
#include <string_view>

// Lines to the system log (syslog) and to the standard streams. Every function is thread-safe, and
// a line reaches its stream in one write, so lines from different threads never interleave.
namespace SystemLog {

// syslog's levels, 0 (most severe) to 7.
enum class Priority : int { Emergency = 0, Alert, Critical, Error, Warning, Notice, Info, Debug };
enum class Stream { None, StandardOutput, StandardError };

// The name the process was started with (its file name), the system log's ident.
std::string processName();

// One record in the system log, at the given priority, under the process name (the connection is
// opened once, on first use). Does nothing while records are turned off.
void send(Priority priority, std::string_view message);

// The line, with a line feed appended when it has none, written to the file descriptor.
// Answers false when the descriptor refuses it.
bool writeLine(int fd, std::string_view line);
bool writeStandardOutput(std::string_view line);
bool writeStandardError(std::string_view line);

// The message to the system log and the same line to the stream.
void log(Priority priority, std::string_view message, Stream stream = Stream::StandardError);

// Tests and tools that must not fill the machine's log turn records off; streams are unaffected.
void setSystemLogEnabled(bool enabled);
bool isSystemLogEnabled();

}  // namespace SystemLog
