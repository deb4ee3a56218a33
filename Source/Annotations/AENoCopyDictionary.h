#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// A mutable dictionary that holds its keys instead of copying them: the renderers key their layers
// by live model objects, and a copy would be another object. Keys are matched by their own isEqual
// and hash (identity for objects that define neither). Confined to one thread.
class AENoCopyDictionary : public NSObject {
public:
    using Key = std::shared_ptr<NSObject>;

    AENoCopyDictionary() = default;
    explicit AENoCopyDictionary(size_t capacity) { entries_.reserve(capacity); }
    static std::shared_ptr<AENoCopyDictionary> dictionary() { return std::make_shared<AENoCopyDictionary>(); }
    // Shares the other dictionary's keys and values (nothing is copied but the table).
    static std::shared_ptr<AENoCopyDictionary> initWithDictionary(const AENoCopyDictionary& other);

    // A null value raises NSInvalidArgumentException ("Attempt to insert nil value into AENoCopyDictionary").
    void setObject_forKey(const Value& value, const Key& key);
    // Null when absent.
    Value objectForKey(const Key& key) const;
    void removeObjectForKey(const Key& key);
    void removeAllObjects() { entries_.clear(); }
    size_t count() const { return entries_.size(); }
    // Fills the buffers (either may be null) in matching order, when not empty.
    void getObjects_andKeys(Value* objects, Key* keys) const;
    std::vector<Key> allKeys() const;
    Value::Array allValues() const;

    // Fast enumeration over the keys: fills at most `length` keys from the state's position,
    // advances it and answers how many (0 at the end). Mutation while enumerating is not detected.
    struct EnumerationState {
        size_t position = 0;
    };
    size_t countByEnumeratingWithState_objects_count(EnumerationState& state, Key* buffer, size_t length) const;

    // An enumerator over a snapshot of the keys or values (in allKeys / allValues order): nextObject
    // answers each once, then nullopt; later changes to the dictionary do not reach it.
    template <class T>
    class Enumerator {
    public:
        explicit Enumerator(std::vector<T> items) : items_(std::move(items)) {}
        std::optional<T> nextObject() { return next_ < items_.size() ? std::optional<T>(items_[next_++]) : std::nullopt; }
        // What nextObject has not answered yet.
        std::vector<T> allObjects() const { return std::vector<T>(items_.begin() + std::ptrdiff_t(next_), items_.end()); }

    private:
        std::vector<T> items_;
        size_t next_ = 0;
    };
    Enumerator<Key> keyEnumerator() const { return Enumerator<Key>(allKeys()); }
    Enumerator<Value> objectEnumerator() const {
        const Value::Array values = allValues();
        return Enumerator<Value>(std::vector<Value>(values.begin(), values.end()));
    }

    // A copy is again a no-copy dictionary over the same key objects (of the receiver's class); the
    // zone is not used.
    std::shared_ptr<AENoCopyDictionary> mutableCopyWithZone(void* /*zone*/) const { return initWithDictionary(*this); }
    std::shared_ptr<AENoCopyDictionary> copyWithZone(void* zone) const { return mutableCopyWithZone(zone); }
    std::shared_ptr<AENoCopyDictionary> copy() const { return copyWithZone(nullptr); }
    std::shared_ptr<AENoCopyDictionary> mutableCopy() const { return mutableCopyWithZone(nullptr); }

private:
    struct Hash {
        size_t operator()(const Key& k) const { return k ? k->hash() : 0; }
    };
    struct Equal {
        bool operator()(const Key& a, const Key& b) const { return a == b || (a && b && a->isEqual(Value(b))); }
    };
    std::unordered_map<Key, Value, Hash, Equal> entries_;
};
