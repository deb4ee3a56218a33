#include "MovieSummaryRowLayouts.h"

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

void MovieSummaryRowLayouts::KeyBuilder::addWord(uint64_t word) {
    // Each lane its own constants, so that a pair of inputs colliding in one rarely does in the other.
    first_ = foldedProduct(first_ ^ 0xa0761d6478bd642f, word ^ 0xe7037ed1a0b428db);
    second_ = foldedProduct(second_ ^ 0x8ebc6af09c88c6e3, word ^ 0x589965cc75374cc3);
    ++words_;
}

void MovieSummaryRowLayouts::KeyBuilder::addNumber(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    addWord(bits);
}

void MovieSummaryRowLayouts::KeyBuilder::addText(std::string_view text) {
    addWord(text.size());
    // Texts are most of a key: sixteen bytes a step, one product per lane (the length above
    // tells apart texts that differ only in trailing zero bytes of the last step).
    size_t at = 0;
    const auto step = [this](uint64_t low, uint64_t high) {
        first_ = foldedProduct(first_ ^ low ^ 0xa0761d6478bd642f, high ^ 0xe7037ed1a0b428db);
        second_ = foldedProduct(second_ ^ high ^ 0x8ebc6af09c88c6e3, low ^ 0x589965cc75374cc3);
        ++words_;
    };
    for (; at + 16 <= text.size(); at += 16) {
        uint64_t words[2];
        std::memcpy(words, text.data() + at, 16);
        step(words[0], words[1]);
    }
    if (at < text.size()) {
        uint64_t words[2] = {0, 0};
        std::memcpy(words, text.data() + at, text.size() - at);
        step(words[0], words[1]);
    }
}

MovieSummaryRowLayouts::Key MovieSummaryRowLayouts::KeyBuilder::key() const {
    return {foldedProduct(first_ ^ words_, 0x1d8e4e27c47d124f), foldedProduct(second_ ^ words_, 0x9e3779b97f4a7c15)};
}

const MovieSummaryRowLayouts::Layout* MovieSummaryRowLayouts::find(const Key& key) const {
    auto it = layouts_.find(key);
    return it == layouts_.end() ? nullptr : &it->second;
}

void MovieSummaryRowLayouts::keep(const Key& key, Layout layout) {
    // Far more rows than a screen's lists show; a longer session starts again rather than grow.
    if (layouts_.size() >= kCapacity && !layouts_.count(key)) layouts_.clear();
    layouts_.insert_or_assign(key, std::move(layout));
}
