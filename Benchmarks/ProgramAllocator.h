#pragma once

#include "System/ProcessMemory.h"

// Benchmarks of the program's code, and their floors, run under the allocator settings the program
// makes before its first thread (a 1 MiB mmap threshold, four arenas, free pages given back every
// two seconds): under the allocator's own defaults the same code allocates, faults and trims
// differently, and a ratio measured there says little about the program. Called at the start of each
// benchmark, both sides of a pair; only the first call does anything.
inline void useProgramAllocator() {
    static const bool set = [] {
        ProcessMemory::useProgramSettings();
        return true;
    }();
    (void)set;
}
