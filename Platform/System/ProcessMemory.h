#pragma once

#include <cstddef>

// How the process's allocator holds memory it was given back. glibc gives each thread that meets a
// busy arena an arena of its own, up to eight per core; the program runs tens of threads (builders,
// loaders, the worker pool, decoders), and every arena keeps the pages its thread freed for that
// thread alone. Memory freed by one screen's decoders then stays resident beside the next screen's.
class ProcessMemory {
public:
    // At most this many arenas for the whole process, set before the threads start (arenas already
    // made stay; a limit set once eight exist is not taken up by the allocator).
    static constexpr int kArenaLimit = 4;

    // Sets the arena limit; called first thing by the program (and by anything measuring it).
    static void limitArenas(int arenas = kArenaLimit);

    // Blocks of at least `bytes` get pages of their own, given back to the system the moment they are
    // freed: the bitmaps (a window, its groups, a decoded picture, several MB each). By itself the
    // allocator raises that size to the largest block freed so far (up to 32 MiB), after which every
    // bitmap comes from the arenas and stays resident once freed until the next trim; a tablet tour
    // peaked 40 to 50 MB higher that way. Set before the threads start, like the arena limit.
    // The free memory an arena keeps at its top before it shrinks by itself is set to twice that size,
    // as the allocator sets it when it moves the threshold: with the threshold fixed, it would stay at
    // 128 KiB, and every document or text of a few hundred KB freed would give its pages back at once,
    // to fault them in again at the next parse (a 1 MB feed parsed 2.5x slower). The periodic give-back
    // below returns what stays.
    static void giveLargeBlocksTheirOwnPages(size_t bytes = kLargeBlockBytes);
    static constexpr size_t kLargeBlockBytes = 1024 * 1024;

    // Gives free pages of every arena back to the system (after caches were emptied: a memory warning).
    // Answers whether any memory was released.
    static bool giveBackFreePages();
    // The same, only when the arenas hold more than `bytes` free: before a large transient allocation,
    // where a give-back that finds little to return would cost its walk of the arenas for nothing.
    static bool giveBackFreePagesOver(size_t bytes);

    // Gives free pages back every `seconds` from then on while there is work, on a background queue
    // (once per process: later calls do nothing). A screen that closes frees its pictures in the middle
    // of the arenas, where the allocator by itself never returns them; the next screen would start from
    // that high mark. A look that finds no work noted and the heap where it was left stops until work
    // is noted again, so a still window does not wake every `seconds` (see FreePageGiveBack).
    static void giveBackFreePagesPeriodically(double seconds = kGiveBackSeconds);
    static constexpr double kGiveBackSeconds = 2;

    // Work ran that may have allocated or freed (each run-loop turn says so): a give-back follows
    // within `kGiveBackSeconds`. Nothing before giveBackFreePagesPeriodically.
    static void noteWork();

    // All of the above with their defaults: what the program sets before its first thread starts, and
    // what a benchmark of the program's code sets so that it measures under the same allocator.
    static void useProgramSettings();
};
