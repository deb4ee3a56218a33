#pragma once

#include <atomic>
#include <memory>

#include "Foundation/Value.h"

// The storage of one object property of a theme: an untyped value (an object, a string) held shared
// and swapped atomically, so that a lazy accessor filling it on one thread and readers on others
// never see a torn or freed value.
class QVThemeSlot {
public:
    QVThemeSlot() = default;
    QVThemeSlot(const QVThemeSlot&) = delete;
    QVThemeSlot& operator=(const QVThemeSlot&) = delete;

    // Null when empty.
    Value load() const {
        auto held = value_.load(std::memory_order_acquire);
        return held ? *held : Value();
    }
    void store(Value value) {
        value_.store(value.isNull() ? nullptr : std::make_shared<const Value>(std::move(value)), std::memory_order_release);
    }
    // Stores `value` unless another value got there first; answers what the slot then holds, so
    // every racing reader gets the first stored value.
    Value storeIfEmpty(Value value) {
        if (value.isNull()) return load();
        std::shared_ptr<const Value> expected;
        auto made = std::make_shared<const Value>(std::move(value));
        while (!value_.compare_exchange_weak(expected, made, std::memory_order_acq_rel, std::memory_order_acquire))
            if (expected) return *expected;
        return *made;
    }

private:
    std::atomic<std::shared_ptr<const Value>> value_;
};
