/*
 * Implements the table over a hash map of shared key pointers, so lookups go through the keys' own
 * hash and equality, and the listing methods all follow the map's unspecified order.
 */
#include "Annotations/AENoCopyDictionary.h"

#include <algorithm>

#include "Foundation/NSException.h"

std::shared_ptr<AENoCopyDictionary> AENoCopyDictionary::initWithDictionary(const AENoCopyDictionary& other) {
    auto copy = std::make_shared<AENoCopyDictionary>();
    copy->entries_ = other.entries_;
    return copy;
}

void AENoCopyDictionary::setObject_forKey(const Value& value, const Key& key) {
    if (value.isNull()) NSException::raise(NSInvalidArgumentException, "Attempt to insert nil value into AENoCopyDictionary");
    // For a key equal to one already held, the value is replaced and the first key object stays.
    entries_.insert_or_assign(key, value);
}

Value AENoCopyDictionary::objectForKey(const Key& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? Value() : it->second;
}

void AENoCopyDictionary::removeObjectForKey(const Key& key) { entries_.erase(key); }

void AENoCopyDictionary::getObjects_andKeys(Value* objects, Key* keys) const {
    // Each buffer passed in needs room for count() entries; no length is checked.
    if (entries_.empty() || (!objects && !keys)) return;
    size_t i = 0;
    for (const auto& [key, value] : entries_) {
        if (objects) objects[i] = value;
        if (keys) keys[i] = key;
        ++i;
    }
}

std::vector<AENoCopyDictionary::Key> AENoCopyDictionary::allKeys() const {
    std::vector<Key> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
}

Value::Array AENoCopyDictionary::allValues() const {
    Value::Array values;
    values.reserve(entries_.size());
    for (const auto& entry : entries_) values.push_back(entry.second);
    return values;
}

size_t AENoCopyDictionary::countByEnumeratingWithState_objects_count(EnumerationState& state, Key* buffer, size_t length) const {
    if (state.position >= entries_.size() || !buffer) return 0;
    // The key list is rebuilt on each call and the position indexes into it, so the table must not
    // change between calls. Five keys with a buffer of two come back as 2, 2, 1 and then 0.
    const auto keys = allKeys();
    const size_t n = std::min(keys.size() - state.position, length);
    std::copy_n(keys.begin() + static_cast<std::ptrdiff_t>(state.position), n, buffer);
    state.position += n;
    return n;
}
