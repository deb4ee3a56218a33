#pragma once

// Completes Value::Array; Value.h includes it at its end, so either header may come first.
#include "Foundation/Value.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>

// The array of a Value: a growable run of elements with the vector calls the code around it uses.
// A parsed document's arrays keep their elements in the document's memory right behind the array
// (Foundation/ValueDocument.h), so reading a document costs no allocation per array; such an array
// never frees them, and moves them out into memory of its own before it would grow. Copies are always
// arrays of their own.
class ValueArray {
public:
    using value_type = Value;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Value&;
    using const_reference = const Value&;
    using pointer = Value*;
    using const_pointer = const Value*;
    using iterator = Value*;
    using const_iterator = const Value*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ValueArray() noexcept = default;
    explicit ValueArray(size_t count) { resize(count); }
    ValueArray(size_t count, const Value& value) { resize(count, value); }
    ValueArray(std::initializer_list<Value> items) : ValueArray(items.begin(), items.end()) {}
    template <std::input_iterator It>
    ValueArray(It first, It last) {
        if constexpr (std::forward_iterator<It>) reserve(static_cast<size_t>(std::distance(first, last)));
        for (; first != last; ++first) emplace_back(*first);
    }
    ValueArray(const ValueArray& other);
    ValueArray(ValueArray&& other) noexcept
        : items_(std::exchange(other.items_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          borrowed_(std::exchange(other.borrowed_, false)) {}
    ValueArray& operator=(const ValueArray& other);
    ValueArray& operator=(ValueArray&& other) noexcept;
    ValueArray& operator=(std::initializer_list<Value> items) { return *this = ValueArray(items); }
    ~ValueArray() { release(); }

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_t capacity() const noexcept { return capacity_; }
    size_t max_size() const noexcept { return kMaxSize; }

    Value* data() noexcept { return items_; }
    const Value* data() const noexcept { return items_; }
    iterator begin() noexcept { return items_; }
    iterator end() noexcept { return items_ + size_; }
    const_iterator begin() const noexcept { return items_; }
    const_iterator end() const noexcept { return items_ + size_; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    Value& operator[](size_t index) noexcept { return items_[index]; }
    const Value& operator[](size_t index) const noexcept { return items_[index]; }
    // Throws std::out_of_range past the end.
    Value& at(size_t index);
    const Value& at(size_t index) const;
    Value& front() noexcept { return items_[0]; }
    const Value& front() const noexcept { return items_[0]; }
    Value& back() noexcept { return items_[size_ - 1]; }
    const Value& back() const noexcept { return items_[size_ - 1]; }

    void reserve(size_t capacity);
    void shrink_to_fit();
    void resize(size_t size);
    void resize(size_t size, const Value& value);
    void clear() noexcept { truncate(0); }

    // The argument may be an element of this array (the new element is made before the old ones move).
    template <class... Args>
    Value& emplace_back(Args&&... args);
    void push_back(const Value& value) { emplace_back(value); }
    void push_back(Value&& value) { emplace_back(std::move(value)); }
    void pop_back() noexcept { truncate(size_ - 1); }

    iterator insert(const_iterator at, Value value);
    iterator insert(const_iterator at, size_t count, const Value& value);
    iterator insert(const_iterator at, std::initializer_list<Value> items) { return insert(at, items.begin(), items.end()); }
    template <std::input_iterator It>
    iterator insert(const_iterator at, It first, It last) {
        // Collected first: the range may be this array's own elements, which growing would move.
        return insertMoving(at, ValueArray(first, last));
    }
    template <class... Args>
    iterator emplace(const_iterator at, Args&&... args) {
        return insert(at, Value(std::forward<Args>(args)...));
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last);

    void swap(ValueArray& other) noexcept;
    friend void swap(ValueArray& a, ValueArray& b) noexcept { a.swap(b); }

    bool operator==(const ValueArray& other) const;

private:
    friend class ValueDocument;
    static constexpr size_t kMaxSize = ~size_t{0} / sizeof(Value) / 2;

    // Elements in memory the array does not own (a parsed document's, `count` of them right after the
    // array): made null here, destroyed with the array, never freed by it.
    ValueArray(Value* borrowed, size_t count) noexcept;

    void release() noexcept;
    void truncate(size_t size) noexcept;
    // Memory of its own for `capacity` elements, the present ones moved there.
    void grow(size_t capacity);
    size_t grownCapacity(size_t atLeast) const;
    iterator insertMoving(const_iterator at, ValueArray&& items);

    Value* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool borrowed_ = false;
};

template <class... Args>
Value& ValueArray::emplace_back(Args&&... args) {
    if (size_ < capacity_) {
        Value* made = std::construct_at(items_ + size_, std::forward<Args>(args)...);
        ++size_;
        return *made;
    }
    // Made in the new memory before the present elements move, as they may be what it is made from.
    const size_t capacity = grownCapacity(size_ + 1);
    auto* items = static_cast<Value*>(::operator new(capacity * sizeof(Value)));
    Value* made = std::construct_at(items + size_, std::forward<Args>(args)...);
    std::uninitialized_move(items_, items_ + size_, items);
    const size_t size = size_;
    release();
    items_ = items;
    size_ = size + 1;
    capacity_ = capacity;
    return *made;
}

inline Value::Value(Array a) : storage_(std::make_shared<Array>(std::move(a))) {}

inline Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }

inline void Value::append(Value v) { mutableArray().push_back(std::move(v)); }
