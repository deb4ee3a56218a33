#pragma once

#include <sched.h>

#include <thread>

// How many CPUs this process may run on: its affinity mask (a process pinned to two of eight gets
// two), else what the machine reports, at least one. Thread pools size themselves by it: more
// workers than CPUs to run them only hold more work (and its memory) in flight at once.
inline unsigned usableCPUCount() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned count = std::thread::hardware_concurrency();
    return count ? count : 1;
}
