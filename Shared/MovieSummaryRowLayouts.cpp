#include "MovieSummaryRowLayouts.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The high and low halves of the full product, folded: a fast mixer whose every output bit depends
// on every input bit.
uint64_t foldedProduct(uint64_t a, uint64_t b) {
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

}  // namespace

void MovieSummaryRowLayouts::KeyBuilder::step(uint64_t low, uint64_t high) {
    // Each lane its own constants and its own order of the two words, so that a pair of inputs
    // colliding in one rarely does in the other.
    first_ = foldedProduct(first_ ^ low ^ 0xa0761d6478bd642f, high ^ 0xe7037ed1a0b428db);
    second_ = foldedProduct(second_ ^ high ^ 0x8ebc6af09c88c6e3, low ^ 0x589965cc75374cc3);
    ++steps_;
}

void MovieSummaryRowLayouts::KeyBuilder::addWord(uint64_t word) {
    // Sixteen bytes a step: a word waits for the next one.
    if (!hasPending_) {
        pending_ = word;
        hasPending_ = true;
        return;
    }
    hasPending_ = false;
    step(pending_, word);
}

void MovieSummaryRowLayouts::KeyBuilder::addNumber(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    addWord(bits);
}

void MovieSummaryRowLayouts::KeyBuilder::addText(std::string_view text) {
    addWord(text.size());
    const char* bytes = text.data();
    size_t left = text.size();
    for (; left >= 8; bytes += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        addWord(word);
    }
    // The last few bytes (the length above tells apart texts that differ only in trailing zeros).
    if (left > 0) {
        uint64_t word = 0;
        for (size_t i = 0; i < left; ++i) word |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
        addWord(word);
    }
}

MovieSummaryRowLayouts::Key MovieSummaryRowLayouts::KeyBuilder::key() const {
    uint64_t first = first_, second = second_;
    if (hasPending_) {
        // A lone last word, marked as such: a key never ends the way one with a zero word after it does.
        first = foldedProduct(first ^ pending_ ^ 0xa0761d6478bd642f, 0x1 ^ 0xe7037ed1a0b428db);
        second = foldedProduct(second ^ 0x1 ^ 0x8ebc6af09c88c6e3, pending_ ^ 0x589965cc75374cc3);
    }
    const uint64_t count = steps_ * 2 + (hasPending_ ? 1 : 0);
    return {foldedProduct(first ^ count, 0x1d8e4e27c47d124f), foldedProduct(second ^ count, 0x9e3779b97f4a7c15)};
}

const MovieSummaryRowLayouts::Slot* MovieSummaryRowLayouts::slotFor(const Key& key) const {
    static_assert((kSlots & (kSlots - 1)) == 0 && kSlots > kCapacity);
    // The slot holding the key, or the empty one where it would go.
    for (size_t i = static_cast<size_t>(key.first) & (kSlots - 1);; i = (i + 1) & (kSlots - 1))
        if (slots_[i].layout == 0 || slots_[i].key == key) return &slots_[i];
}

const MovieSummaryRowLayouts::Layout* MovieSummaryRowLayouts::find(const Key& key) const {
    if (slots_.empty()) return nullptr;
    const Slot* slot = slotFor(key);
    return slot->layout == 0 ? nullptr : &layouts_[slot->layout - 1];
}

void MovieSummaryRowLayouts::keep(const Key& key, Layout layout) {
    if (slots_.empty()) slots_.resize(kSlots);
    if (const Slot* slot = slotFor(key); slot->layout != 0) {
        layouts_[slot->layout - 1] = std::move(layout);
        return;
    }
    // Far more rows than a screen's lists show; a longer session starts again rather than grow.
    if (layouts_.size() >= kCapacity) clear();
    layouts_.push_back(std::move(layout));
    Slot* slot = const_cast<Slot*>(slotFor(key));
    slot->key = key;
    slot->layout = static_cast<uint32_t>(layouts_.size());
}

void MovieSummaryRowLayouts::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    layouts_.clear();
}
