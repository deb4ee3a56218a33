#include "System/FreePageGiveBack.h"

#include <utility>

namespace {

bool moved(size_t before, size_t after) {
    return (after > before ? after - before : before - after) > FreePageGiveBack::kSlackBytes;
}

}  // namespace

FreePageGiveBack::FreePageGiveBack(Actions actions) : actions_(std::move(actions)) {}

void FreePageGiveBack::noteWork() {
    if (!worked_.load(std::memory_order_relaxed)) worked_.store(true, std::memory_order_relaxed);
    if (!armed_.load(std::memory_order_relaxed)) arm();
}

void FreePageGiveBack::arm() {
    if (armed_.exchange(true)) return;
    actions_.later([this] { due(); });
}

void FreePageGiveBack::due() {
    // Disarmed first: work noted from here on arms the next give-back itself.
    armed_.store(false);
    const bool worked = worked_.exchange(false);
    {
        std::lock_guard lock(mutex_);
        const HeapFigures now = actions_.figures();
        const bool heapMoved = !gaveBack_ || moved(last_.systemBytes, now.systemBytes) ||
                               moved(last_.mappedBytes, now.mappedBytes) || moved(last_.inUseBytes, now.inUseBytes);
        if (!worked && !heapMoved) return;  // nothing ran: sleep until something does
        actions_.giveBack();
        last_ = actions_.figures();
        gaveBack_ = true;
    }
    // Once more after this one, so that work still going on is followed, and work that has ended
    // is seen to have ended.
    arm();
}
