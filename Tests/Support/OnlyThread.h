#pragma once

#include <fstream>
#include <string>

// Whether this process runs one thread alone. Only then may a forked child do more than system calls
// before it ends or runs another program: a lock another thread held at the fork (the allocator's,
// stdio's, a library's) stays held in the child for good, and the child hangs on it.
inline bool onlyThreadOfProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8)) == 1;
    return false;
}
