#include "Foundation/ValueDocument.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <iterator>
#include <memory>
#include <new>

#include "System/PerThread.h"

namespace {

// Everything a document holds is aligned to a pointer.
constexpr size_t kAlignment = alignof(void*);
// A document's string takes no more room in a Value than an owned one.
static_assert(sizeof(Value) == 40);
static_assert(alignof(Value::Array) <= kAlignment && alignof(Value) <= kAlignment && alignof(ValueDictionary) <= kAlignment &&
              alignof(ValueDictionary::value_type) <= kAlignment);
// The longest text a std::string holds without a heap block.
// (Read before main; a document made during static initialization would only keep all its texts itself.)
const size_t kTextInPlace = std::string().capacity();
constexpr size_t kSmallestBlock = 512;
// Small enough that the unused end of a document's last block is little beside the document.
constexpr size_t kLargestBlock = size_t{256} << 10;

size_t aligned(size_t bytes) { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }

// A few blocks that documents of this thread let go, for the next ones: a block fresh from the
// system costs a page fault per page when first written, more than filling it does, and a block of a
// kilobyte or more takes the allocator's slow path (it first merges every small block freed since).
// Lists read element by element make one small document per element, so small blocks come back as
// often as large ones. Bounded: at most kKept blocks (2 MiB) per thread, freed when the thread ends.
struct SpareBlocks {
    static constexpr size_t kKept = 8;
    struct Spare {
        void* block;
        size_t size;
    };
    Spare blocks[kKept] = {};
    size_t count = 0;
    ~SpareBlocks();
};
MB_PER_THREAD(thread_local SpareBlocks spareBlocks;)
thread_local bool spareBlocksGone = false;  // trivially destroyed: readable while the thread ends

SpareBlocks::~SpareBlocks() {
    spareBlocksGone = true;
    while (count > 0) ::operator delete(blocks[--count].block);
}

// A block of at least `size` bytes; `size` becomes the block's own size. The smallest spare that is
// large enough, unless it is more than four times too large (a small document would hold it idle).
void* takeBlock(size_t& size) {
    if (!spareBlocksGone) {
        size_t best = spareBlocks.count;
        for (size_t i = 0; i < spareBlocks.count; ++i) {
            const size_t spare = spareBlocks.blocks[i].size;
            if (spare >= size && spare <= 4 * size && (best == spareBlocks.count || spare < spareBlocks.blocks[best].size))
                best = i;
        }
        if (best < spareBlocks.count) {
            const SpareBlocks::Spare taken = spareBlocks.blocks[best];
            spareBlocks.blocks[best] = spareBlocks.blocks[--spareBlocks.count];
            size = taken.size;
            return taken.block;
        }
    }
    return ::operator new(size);
}

void giveBackBlock(void* block, size_t size) {
    if (size <= kLargestBlock && !spareBlocksGone) {
        if (spareBlocks.count < SpareBlocks::kKept) {
            spareBlocks.blocks[spareBlocks.count++] = {block, size};
            return;
        }
        // Full: keep the larger of this block and the smallest kept one.
        size_t smallest = 0;
        for (size_t i = 1; i < SpareBlocks::kKept; ++i) {
            if (spareBlocks.blocks[i].size < spareBlocks.blocks[smallest].size) smallest = i;
        }
        SpareBlocks::Spare& kept = spareBlocks.blocks[smallest];
        if (kept.size < size) {
            std::swap(kept.block, block);
            std::swap(kept.size, size);
        }
    }
    ::operator delete(block);
}

}  // namespace

namespace value_detail {

void retainDocument(ValueDocument* document) noexcept { document->references_.fetch_add(1, std::memory_order_relaxed); }

void releaseDocument(ValueDocument* document) noexcept {
    if (document->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete document;
}

}  // namespace value_detail

ValueDocument* ValueDocument::make(size_t sizeHint) {
    // The containers of a feed take about three times its text; the first block covers a small
    // document at once, and a large one grows block by block.
    return new ValueDocument(std::clamp(sizeHint, kSmallestBlock, kLargestBlock));
}

ValueDocument::ValueDocument(size_t firstBlock) : nextBlock_(firstBlock) {}

ValueDocument::~ValueDocument() {
    for (Made* made = made_; made;) {
        Made* next = reinterpret_cast<Made*>(made->link & ~kDictionary);
        void* object = reinterpret_cast<char*>(made) + sizeof(Made);
        if (made->link & kDictionary) {
            std::destroy_at(static_cast<ValueDictionary*>(object));
        } else {
            std::destroy_at(static_cast<Value::Array*>(object));
        }
        made = next;
    }
    for (Block* block = blocks_; block;) {
        Block* next = block->next;
        giveBackBlock(block, block->size);
        block = next;
    }
}

void ValueDocument::addBlock(size_t atLeast) {
    size_t size = std::max(nextBlock_, atLeast + aligned(sizeof(Block)));
    auto* block = static_cast<Block*>(takeBlock(size));
    block->next = blocks_;
    block->size = size;
    blocks_ = block;
    cursor_ = reinterpret_cast<char*>(block) + aligned(sizeof(Block));
    end_ = reinterpret_cast<char*>(block) + size;
    nextBlock_ = std::min(nextBlock_ * 2, kLargestBlock);
}

void* ValueDocument::allocate(size_t bytes) {
    bytes = aligned(bytes);
    if (static_cast<size_t>(end_ - cursor_) < bytes) addBlock(bytes);
    void* at = cursor_;
    cursor_ += bytes;
    return at;
}

// Room for a T and `extra` bytes after it, recorded for destruction; answers where the T goes.
template <class T>
void* ValueDocument::allocateMade(size_t extra) {
    auto* made = static_cast<Made*>(allocate(sizeof(Made) + aligned(sizeof(T)) + extra));
    made->link = reinterpret_cast<uintptr_t>(made_) | (std::is_same_v<T, ValueDictionary> ? kDictionary : 0);
    made_ = made;
    return reinterpret_cast<char*>(made) + sizeof(Made);
}

Value::Array& ValueDocument::array(size_t count, Value& slot) {
    void* at = allocateMade<Value::Array>(count * sizeof(Value));
    auto* items = reinterpret_cast<Value*>(static_cast<char*>(at) + aligned(sizeof(Value::Array)));
    auto* made = ::new (at) Value::Array(items, count);
    slot.storage_.emplace<Value::DocumentArray>(made, this, false);
    return *made;
}

ValueDictionary& ValueDocument::dictionary(size_t capacity, Value& slot) {
    void* at = allocateMade<ValueDictionary>(capacity * sizeof(ValueDictionary::value_type));
    auto* entries = reinterpret_cast<ValueDictionary::value_type*>(static_cast<char*>(at) +
                                                                   aligned(sizeof(ValueDictionary)));
    auto* made = ::new (at) ValueDictionary(entries, capacity);
    slot.storage_.emplace<Value::DocumentDictionary>(made, this, false);
    return *made;
}

Value& ValueDocument::appendSorted(ValueDictionary& dictionary, std::string_view key) {
    assert(dictionary.empty() || dictionary.end()[-1].first < key);
    return dictionary.emplaceBack(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple()).second;
}

void ValueDocument::setString(Value& slot, std::string_view text) {
    // A short text fits inside the value's own string without a block of its own (most of a feed's
    // texts: codes, dates, numbers), where the document would round it up to a pointer's size.
    if (text.size() <= kTextInPlace) {
        std::construct_at(&slot.storage_, std::in_place_type<std::string>, text);
        return;
    }
    // Texts need no alignment, but the cursor keeps it for the containers made after them.
    char* at = static_cast<char*>(allocate(text.size()));
    std::memcpy(at, text.data(), text.size());
    std::construct_at(&slot.storage_, std::in_place_type<Value::DocumentString>, at, text.size(), this, false);
}

Value ValueDocument::finish(ValueDocument* document, Value root) {
    if (auto* array = std::get_if<Value::DocumentArray>(&root.storage_)) array->hold();
    if (auto* dictionary = std::get_if<Value::DocumentDictionary>(&root.storage_)) dictionary->hold();
    if (auto* text = std::get_if<Value::DocumentString>(&root.storage_)) text->hold();
    if (document->references_.load(std::memory_order_relaxed) == 0) delete document;
    return root;
}
