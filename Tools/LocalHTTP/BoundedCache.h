#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

// Values the host makes once and keeps, by a key a client may choose (a path, a Host header), held to
// a budget of bytes: past it the values asked for least recently go first. So a client that asks for
// endless keys fills no memory, and the values in steady use stay. An entry counts its value's bytes
// (said when it is put), its key (held twice) and a little for itself. Not synchronised: its owner
// holds a lock around it.
template <class Value>
class BoundedCache {
public:
    explicit BoundedCache(size_t budgetBytes) : budget_(budgetBytes) {}

    // The value kept under `key`, now the most recently asked for; nullptr when none is.
    std::shared_ptr<const Value> find(const std::string& key) {
        const auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second.place);
        return it->second.value;
    }

    // Keeps `value` (of `valueBytes`) under `key`, in place of what was there, after the values asked
    // for least recently that leave no room for it. One that alone would pass the budget is not kept.
    void put(const std::string& key, std::shared_ptr<const Value> value, size_t valueBytes) {
        const size_t bytes = valueBytes + 2 * key.size() + kEntryBytes;
        if (const auto it = entries_.find(key); it != entries_.end()) erase(it);
        if (bytes > budget_) return;
        while (held_ + bytes > budget_) erase(entries_.find(order_.back()));
        order_.push_front(key);
        entries_.emplace(key, Entry{std::move(value), bytes, order_.begin()});
        held_ += bytes;
    }

    void clear() {
        entries_.clear();
        order_.clear();
        held_ = 0;
    }

    // The bytes the entries count, within the budget.
    size_t bytes() const { return held_; }
    size_t size() const { return entries_.size(); }

private:
    // What an entry costs beside its key and value: the map's and the list's nodes, the shared count.
    static constexpr size_t kEntryBytes = 160;
    struct Entry {
        std::shared_ptr<const Value> value;
        size_t bytes;
        std::list<std::string>::iterator place;  // in order_
    };
    using Entries = std::unordered_map<std::string, Entry>;

    void erase(typename Entries::iterator it) {
        held_ -= it->second.bytes;
        order_.erase(it->second.place);
        entries_.erase(it);
    }

    size_t budget_;
    size_t held_ = 0;
    std::list<std::string> order_;  // the keys, most recently asked for first
    Entries entries_;
};
