#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

// The row layouts a list has solved, each under a key made of everything that decides it (the
// row's size, its marks and insets, the texts and fonts of its labels, the sizes of its glyphs).
// A row that shows what an earlier one showed, at the same width, puts the frames back instead of
// measuring its texts and solving its constraints again. Rows scrolled past come
// back with the same movie, rank and marks, so a list keeps finding them.
// Bounded: past kCapacity layouts it forgets them all at once and starts again. Main thread only.
class MovieSummaryRowLayouts {
public:
    static constexpr size_t kCapacity = 4096;

    struct View {
        size_t role = 0;  // which of the row's views (the row numbers them)
        CGRect frame{};
    };
    struct Layout {
        std::vector<View> views;
    };

    // What decides a layout, folded as it is read into two independent 64-bit hashes: a row looks
    // its layout up as it comes into view, and building and comparing a copy of its texts (some
    // 600 bytes a row) cost more than the rest of the lookup. Two different rows matching in all
    // 128 bits among the few thousand a list keeps is not a practical concern.
    struct Key {
        uint64_t first = 0, second = 0;
        bool operator==(const Key&) const = default;
    };
    class KeyBuilder {
    public:
        // Numbers by their bits, texts by their length and bytes (so "ab" + "c" is not "a" + "bc").
        void addNumber(double value);
        void addText(std::string_view text);
        void addTag(char tag) { addWord(static_cast<unsigned char>(tag) | (uint64_t{1} << 63)); }
        Key key() const;

    private:
        void addWord(uint64_t word);
        void step(uint64_t low, uint64_t high);
        uint64_t first_ = 0x243f6a8885a308d3, second_ = 0x13198a2e03707344, steps_ = 0, pending_ = 0;
        bool hasPending_ = false;
    };

    const Layout* find(const Key& key) const;
    void keep(const Key& key, Layout layout);
    void clear();
    size_t size() const { return layouts_.size(); }

private:
    // Open addressing over the keys themselves: a lookup reads one slot (seldom a few in a row)
    // before the layout it finds, where a node-based map would chase a bucket and a node.
    struct Slot {
        Key key;
        uint32_t layout = 0;  // index in layouts_ plus one; 0 for an empty slot
    };
    static constexpr size_t kSlots = 2 * kCapacity;  // a power of two, at most half full
    const Slot* slotFor(const Key& key) const;
    std::vector<Slot> slots_;  // made at the first layout kept
    std::vector<Layout> layouts_;
};
