#pragma once

#include <sys/types.h>

// Whether a process that named a file or folder after itself ("NAME.partial-PID") may still be at work
// on it, so that what a killed process left behind can be removed without touching the work of one
// that still runs. This process is always at work; a process that has ended never is. A process that
// lives is judged by `program`: with AnyProgram it may be at work whatever it runs (for a folder that
// several programs share); with ThisProgram only when it runs this process's program file, or when
// that cannot be told (another user's process cannot be looked into), since a number is taken again by
// other processes once its own has ended.
namespace ProcessLiveness {
enum class Program { AnyProgram, ThisProgram };
bool mayStillBeAtWork(pid_t pid, Program program);
}  // namespace ProcessLiveness
