/*
 * Sets glibc's malloc limits, then returns free heap pages to the system while the program works.
 * useProgramSettings applies the arena limit and the block thresholds before it starts the
 * periodic give-back. That one hands a FreePageGiveBack three callbacks: one reads heap figures,
 * one trims, one schedules a later call on a background queue. noteWork reaches the same object
 * through an atomic pointer.
 */
#include "System/ProcessMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "Dispatch/Dispatch.h"
#include "System/FreePageGiveBack.h"

void ProcessMemory::limitArenas(int arenas) {
    if (arenas > 0) mallopt(M_ARENA_MAX, arenas);
}

void ProcessMemory::giveLargeBlocksTheirOwnPages(size_t bytes) {
    // A fixed threshold also stops the allocator from moving it (and the trim threshold with it).
    if (bytes == 0) return;
    // With the default of 1 MiB, this threshold becomes 1048576 bytes and the trim threshold
    // 2097152.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
}

bool ProcessMemory::giveBackFreePages() { return malloc_trim(0) != 0; }

bool ProcessMemory::giveBackFreePagesOver(size_t bytes) {
    const struct mallinfo2 info = mallinfo2();
    return info.fordblks > bytes && giveBackFreePages();
}

namespace {

// Made once, never destroyed: a run loop may note work while the process exits.
std::atomic<FreePageGiveBack*> afterWork{nullptr};

FreePageGiveBack::HeapFigures heapFigures() {
    const struct mallinfo2 info = mallinfo2();
    return {info.arena, info.hblkhd, info.uordblks};
}

}  // namespace

void ProcessMemory::giveBackFreePagesPeriodically(double seconds) {
    static std::atomic<bool> started{false};
    // The range is tested first, so a call with 0 seconds leaves the flag unset and a later valid
    // call still starts the give-back.
    if (seconds <= 0 || started.exchange(true)) return;
    const auto nanoseconds = static_cast<int64_t>(seconds * 1e9);
    auto* made = new FreePageGiveBack({heapFigures, [] { giveBackFreePages(); },
                                       [nanoseconds](std::function<void()> due) {
                                           dispatch_after(dispatch_time(DISPATCH_TIME_NOW, nanoseconds),
                                                          dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0),
                                                          std::move(due));
                                       }});
    made->start();
    // Stored last, with release order: a thread that loads the pointer in noteWork sees the object
    // built and started.
    afterWork.store(made, std::memory_order_release);
}

void ProcessMemory::noteWork() {
    if (auto* giveBack = afterWork.load(std::memory_order_acquire)) giveBack->noteWork();
}

void ProcessMemory::useProgramSettings() {
    limitArenas();
    giveLargeBlocksTheirOwnPages();
    giveBackFreePagesPeriodically();
}
