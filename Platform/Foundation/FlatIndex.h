#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A hash index of positions in the caller's own storage: the caller keeps the keys and tells a match
// by a predicate, so an entry costs no allocation of its own (open addressing, linear probing, at most
// half full). For the writers that look up every text and object they meet.
class FlatIndex {
public:
    static constexpr uint32_t npos = UINT32_MAX;

    explicit FlatIndex(size_t expected = 8) { slots_.resize(capacityFor(expected)); }

    // The position stored under hash for which matches(position) holds, or npos.
    template <class Matches>
    uint32_t find(uint64_t hash, Matches&& matches) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.position == npos) return npos;
            if (slot.hash == hash && matches(slot.position)) return slot.position;
        }
    }

    // Stores a position not stored yet.
    void insert(uint64_t hash, uint32_t position) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        place(hash, position);
        ++size_;
    }

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t position = npos;
    };

    static size_t capacityFor(size_t expected) {
        size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        return capacity;
    }
    void place(uint64_t hash, uint32_t position) {
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i].position != npos) i = (i + 1) & mask;
        slots_[i] = Slot{hash, position};
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.position != npos) place(slot.hash, slot.position);
        }
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};
