#pragma once

#include <cstddef>
#include <memory>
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

    // A copy is again a no-copy dictionary over the same key objects.
    std::shared_ptr<AENoCopyDictionary> copy() const { return initWithDictionary(*this); }
    std::shared_ptr<AENoCopyDictionary> mutableCopy() const { return initWithDictionary(*this); }

private:
    struct Hash {
        size_t operator()(const Key& k) const { return k ? k->hash() : 0; }
    };
    struct Equal {
        bool operator()(const Key& a, const Key& b) const { return a == b || (a && b && a->isEqual(Value(b))); }
    };
    std::unordered_map<Key, Value, Hash, Equal> entries_;
};
