/*
 * Keeps Values in one contiguous block, either heap memory of the array's own or memory lent to
 * it, whose elements it destroys but does not free. Insertion appends first and then rotates the
 * new elements into place; erasing shifts the tail down and truncates. Growing moves the elements
 * to another block, so the insert methods turn positions into indexes beforehand.
 */
#include "Foundation/ValueArray.h"

#include <algorithm>
#include <new>
#include <stdexcept>

// Starts full, so an append before any removal must move the elements elsewhere instead of writing
// past the lent memory.
ValueArray::ValueArray(Value* borrowed, size_t count) noexcept
    : items_(borrowed), size_(count), capacity_(count), borrowed_(true) {
    std::uninitialized_default_construct_n(items_, count);
}

ValueArray::ValueArray(const ValueArray& other) {
    reserve(other.size_);
    std::uninitialized_copy(other.begin(), other.end(), items_);
    size_ = other.size_;
}

ValueArray& ValueArray::operator=(const ValueArray& other) {
    // The copy is complete before the old elements go, so a throw while copying leaves this array
    // unchanged.
    if (this != &other) *this = ValueArray(other);
    return *this;
}

ValueArray& ValueArray::operator=(ValueArray&& other) noexcept {
    if (this == &other) return *this;
    release();
    items_ = std::exchange(other.items_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    borrowed_ = std::exchange(other.borrowed_, false);
    return *this;
}

// Leaves size_ at 0 but items_ and capacity_ stale: a caller that keeps using the array must set
// them again.
void ValueArray::release() noexcept {
    truncate(0);
    if (!borrowed_) ::operator delete(items_);
}

// Does nothing when `size` is not below size_, which covers pop_back on an empty array, where
// size_ - 1 wraps to the largest size_t.
void ValueArray::truncate(size_t size) noexcept {
    while (size_ > size) std::destroy_at(&items_[--size_]);
}

// Callers ask only when atLeast exceeds capacity_, so the doubled capacity stays below 2 *
// kMaxSize and its byte count cannot overflow. From capacity 4, atLeast 5 gives 8 and atLeast 20
// gives 20.
size_t ValueArray::grownCapacity(size_t atLeast) const {
    if (atLeast > kMaxSize) throw std::length_error("ValueArray: too many elements");
    // Doubling keeps appends amortised constant; the first growth goes straight to a few elements.
    return std::max({atLeast, capacity_ * 2, size_t{4}});
}

void ValueArray::grow(size_t capacity) {
    auto* items = static_cast<Value*>(::operator new(capacity * sizeof(Value)));
    std::uninitialized_move(items_, items_ + size_, items);
    // Saved because release sets size_ to 0.
    const size_t size = size_;
    release();
    items_ = items;
    size_ = size;
    capacity_ = capacity;
    borrowed_ = false;
}

void ValueArray::reserve(size_t capacity) {
    if (capacity > kMaxSize) throw std::length_error("ValueArray: too many elements");
    if (capacity > capacity_) grow(capacity);
}

void ValueArray::shrink_to_fit() {
    if (capacity_ > size_ && !borrowed_) {
        if (size_ == 0) {
            release();
            items_ = nullptr;
            capacity_ = 0;
        } else {
            grow(size_);
        }
    }
}

void ValueArray::resize(size_t size) {
    if (size <= size_) {
        truncate(size);
        return;
    }
    if (size > capacity_) grow(grownCapacity(size));
    std::uninitialized_default_construct(items_ + size_, items_ + size);
    size_ = size;
}

void ValueArray::resize(size_t size, const Value& value) {
    if (size <= size_) {
        truncate(size);
        return;
    }
    // A copy first: `value` may be an element that growing moves.
    const Value fill = value;
    if (size > capacity_) grow(grownCapacity(size));
    std::uninitialized_fill(items_ + size_, items_ + size, fill);
    size_ = size;
}

Value& ValueArray::at(size_t index) {
    if (index >= size_) throw std::out_of_range("ValueArray::at: index past the end");
    return items_[index];
}

const Value& ValueArray::at(size_t index) const {
    if (index >= size_) throw std::out_of_range("ValueArray::at: index past the end");
    return items_[index];
}

ValueArray::iterator ValueArray::insert(const_iterator at, Value value) {
    const auto index = at - begin();
    emplace_back(std::move(value));
    std::rotate(begin() + index, end() - 1, end());
    return begin() + index;
}

ValueArray::iterator ValueArray::insert(const_iterator at, size_t count, const Value& value) {
    return insertMoving(at, ValueArray(count, value));
}

ValueArray::iterator ValueArray::insertMoving(const_iterator at, ValueArray&& items) {
    const auto index = at - begin();
    const size_t oldSize = size_;
    if (size_ + items.size_ > capacity_) grow(grownCapacity(size_ + items.size_));
    std::uninitialized_move(items.begin(), items.end(), end());
    size_ += items.size_;
    // Inserting [x, y] at 1 into [a, b, c] gives [a, b, c, x, y] first, then [a, x, y, b, c].
    std::rotate(begin() + index, begin() + oldSize, end());
    return begin() + index;
}

ValueArray::iterator ValueArray::erase(const_iterator first, const_iterator last) {
    const auto from = first - begin();
    const auto count = last - first;
    // An empty range is skipped, as the move would assign each tail element to itself. Erasing 1
    // to 3 of [a, b, c, d] moves d to index 1 and truncates to 2.
    if (count > 0) {
        std::move(begin() + from + count, end(), begin() + from);
        truncate(size_ - static_cast<size_t>(count));
    }
    return begin() + from;
}

void ValueArray::swap(ValueArray& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(borrowed_, other.borrowed_);
}

bool ValueArray::operator==(const ValueArray& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}
