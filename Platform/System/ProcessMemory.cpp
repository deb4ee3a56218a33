#include "System/ProcessMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>

#include "Dispatch/Dispatch.h"

void ProcessMemory::limitArenas(int arenas) {
    if (arenas > 0) mallopt(M_ARENA_MAX, arenas);
}

void ProcessMemory::giveLargeBlocksTheirOwnPages(size_t bytes) {
    // A fixed threshold also stops the allocator from moving it (and the trim threshold with it).
    if (bytes == 0) return;
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
}

bool ProcessMemory::giveBackFreePages() { return malloc_trim(0) != 0; }

namespace {

void giveBackAfter(int64_t nanoseconds) {
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, nanoseconds),
                   dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0), [nanoseconds] {
                       ProcessMemory::giveBackFreePages();
                       giveBackAfter(nanoseconds);
                   });
}

}  // namespace

void ProcessMemory::giveBackFreePagesPeriodically(double seconds) {
    static std::atomic<bool> started{false};
    if (seconds <= 0 || started.exchange(true)) return;
    giveBackAfter(static_cast<int64_t>(seconds * 1e9));
}

void ProcessMemory::useProgramSettings() {
    limitArenas();
    giveLargeBlocksTheirOwnPages();
    giveBackFreePagesPeriodically();
}
