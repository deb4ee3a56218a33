#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

// When the process gives its free heap pages back: a while after work, again and again while work
// goes on, and not at all while nothing runs, so that a still window does not wake to look. A screen
// that closes frees its pictures in the middle of the arenas, where the allocator by itself never
// returns them; the next screen would start from that high mark.
//
// A give-back is due one interval after it is armed. Then, when work was noted since the last one (a
// run-loop turn) or the heap's figures moved, it gives back and arms itself again; otherwise it stops
// until the next work arms it.
class FreePageGiveBack {
public:
    struct HeapFigures {
        size_t systemBytes = 0;  // taken from the system by the arenas
        size_t mappedBytes = 0;  // in blocks with pages of their own
        size_t inUseBytes = 0;   // in blocks handed out from the arenas
    };
    struct Actions {
        std::function<HeapFigures()> figures;
        std::function<void()> giveBack;
        // Calls `due` one interval from now, on a thread of its own choosing.
        std::function<void(std::function<void()> due)> later;
    };

    // Moves of the figures up to this size are the give-back's own traces (its timer and its job, a
    // heap top grown again by the allocator's padding after a trim), not work.
    static constexpr size_t kSlackBytes = 256 * 1024;

    explicit FreePageGiveBack(Actions actions);

    // Arms the first give-back.
    void start() { arm(); }

    // Something ran that may have allocated or freed: a give-back follows. Cheap while one is armed
    // (two loads), as it is called on every turn of a run loop.
    void noteWork();

private:
    void arm();
    void due();

    const Actions actions_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> worked_{false};
    std::mutex mutex_;  // for `last_`, should a give-back armed by work overlap the one running
    HeapFigures last_;
    bool gaveBack_ = false;
};
