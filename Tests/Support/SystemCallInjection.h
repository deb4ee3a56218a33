#pragma once

#include <cstdlib>
#include <string>

// Runs one of our programs as a child with a system call failing as on a failing disk (EIO) or a busy
// machine (EMFILE), through strace's fault injection: the program runs as it is, with no hook of its own.
namespace SystemCallInjection {

// Whether a child can be run that way here: strace is installed and may trace a child.
inline bool available() { return std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") == 0; }

// The start of a shell command line that runs what follows it with calls of `calls` (a set as strace
// names it, such as "%%stat" for every kind of stat) that name the file at `path` failing with `error`
// ("EIO"): `when` "1" fails the first such call, "1+" every one. The leak check of a sanitizer build is
// off in that child: it traces the process itself, which a traced process cannot allow.
inline std::string callsFailing(const std::string& calls, const std::string& path, const std::string& error,
                                const std::string& when = "1") {
    return "env ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -qq -o /dev/null -P '" + path + "' -e trace=" + calls +
           " -e inject=" + calls + ":error=" + error + ":when=" + when + " ";
}

}  // namespace SystemCallInjection
