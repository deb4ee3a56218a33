#pragma once

#include <memory>
#include <mutex>

#include "Foundation/Value.h"

// The storage of one object property of a theme: an untyped value (an object, a string) held shared
// under a lock, so that a lazy accessor filling it on one thread and readers on others never see a
// torn or freed value. (A lock rather than std::atomic<std::shared_ptr>: the standard library's
// lock-bit implementation of that is opaque to the thread sanitizer, and theme reads are rare.)
class QVThemeSlot {
public:
    QVThemeSlot() = default;
    QVThemeSlot(const QVThemeSlot&) = delete;
    QVThemeSlot& operator=(const QVThemeSlot&) = delete;

    // Null when empty.
    Value load() const {
        std::shared_ptr<const Value> held;
        {
            std::lock_guard lock(mutex_);
            held = value_;
        }
        return held ? *held : Value();
    }
    void store(Value value) {
        auto made = value.isNull() ? nullptr : std::make_shared<const Value>(std::move(value));
        std::lock_guard lock(mutex_);
        value_.swap(made);
    }
    // Stores `value` unless another value got there first; answers what the slot then holds, so
    // every racing reader gets the first stored value.
    Value storeIfEmpty(Value value) {
        if (value.isNull()) return load();
        auto made = std::make_shared<const Value>(std::move(value));
        std::shared_ptr<const Value> held;
        {
            std::lock_guard lock(mutex_);
            if (!value_) value_ = made;
            held = value_;
        }
        return *held;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Value> value_;
};
