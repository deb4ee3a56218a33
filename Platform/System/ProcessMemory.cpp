#include "System/ProcessMemory.h"

#include <malloc.h>

void ProcessMemory::limitArenas(int arenas) {
    if (arenas > 0) mallopt(M_ARENA_MAX, arenas);
}

bool ProcessMemory::giveBackFreePages() { return malloc_trim(0) != 0; }
