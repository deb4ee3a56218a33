#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Foundation/NSObject.h"

// A thread-safe memory cache from keys to shared objects. When an insertion takes it over its count
// or total-cost limit (0 = no limit), it evicts the least recently used entries (a read counts as a use)
// until it is within them again. Unlike a dictionary it may also drop everything on a memory warning
// (removeAllObjects). Evicted values are released outside the cache's lock.
template <class Key, class Object, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class NSCache : public NSObject {
public:
    using ObjectPtr = std::shared_ptr<Object>;

    ObjectPtr objectForKey(const Key& key) {
        std::lock_guard lock(mutex_);
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        entries_.splice(entries_.end(), entries_, found->second);  // most recently used last
        return found->second->object;
    }

    void setObject_forKey(ObjectPtr object, const Key& key) { setObject_forKey_cost(std::move(object), key, 0); }

    // A null object removes the key, as setting nil does.
    void setObject_forKey_cost(ObjectPtr object, const Key& key, size_t cost) {
        std::vector<ObjectPtr> released;
        {
            std::lock_guard lock(mutex_);
            auto found = index_.find(key);
            if (found != index_.end()) {
                released.push_back(std::move(found->second->object));
                totalCost_ -= found->second->cost;
                entries_.erase(found->second);
                index_.erase(found);
            }
            if (object) {
                entries_.push_back({key, std::move(object), cost});
                index_.emplace(key, std::prev(entries_.end()));
                totalCost_ += cost;
                evictLocked(released);
            }
        }
    }

    void removeObjectForKey(const Key& key) { setObject_forKey(nullptr, key); }

    void removeAllObjects() {
        std::list<Entry> released;
        std::lock_guard lock(mutex_);
        released.swap(entries_);
        index_.clear();
        totalCost_ = 0;
        // `released` is declared before the guard, so it is destroyed after the lock is released.
    }

    size_t countLimit() const {
        std::lock_guard lock(mutex_);
        return countLimit_;
    }
    void setCountLimit(size_t limit) {
        std::vector<ObjectPtr> released;
        std::lock_guard lock(mutex_);
        countLimit_ = limit;
        evictLocked(released);
    }
    size_t totalCostLimit() const {
        std::lock_guard lock(mutex_);
        return totalCostLimit_;
    }
    void setTotalCostLimit(size_t limit) {
        std::vector<ObjectPtr> released;
        std::lock_guard lock(mutex_);
        totalCostLimit_ = limit;
        evictLocked(released);
    }

    std::string name() const {
        std::lock_guard lock(mutex_);
        return name_;
    }
    void setName(std::string name) {
        std::lock_guard lock(mutex_);
        name_ = std::move(name);
    }

    // Not in the platform's interface; for tests and statistics.
    size_t count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    size_t totalCost() const {
        std::lock_guard lock(mutex_);
        return totalCost_;
    }

private:
    struct Entry {
        Key key;
        ObjectPtr object;
        size_t cost;
    };

    void evictLocked(std::vector<ObjectPtr>& released) {
        while (!entries_.empty() && ((countLimit_ > 0 && entries_.size() > countLimit_) ||
                                     (totalCostLimit_ > 0 && totalCost_ > totalCostLimit_))) {
            Entry& oldest = entries_.front();
            released.push_back(std::move(oldest.object));
            totalCost_ -= oldest.cost;
            index_.erase(oldest.key);
            entries_.pop_front();
        }
    }

    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // least recently used first
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash, Equal> index_;
    size_t countLimit_ = 0;
    size_t totalCostLimit_ = 0;
    size_t totalCost_ = 0;
    std::string name_;
};
