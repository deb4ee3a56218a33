#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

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
// Removes (with what they hold) the entries of `directory` of type `type` whose name `ownerOf` reads an
// owner's process number from (0 for a name that marks no owner) and whose owner may no longer be at
// work on them; an entry of that name but another type is left alone. The count removed.
size_t removeAbandoned(const std::string& directory, std::filesystem::file_type type, Program program,
                       const std::function<pid_t(const std::string& name)>& ownerOf);
}  // namespace ProcessLiveness
