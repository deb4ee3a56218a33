#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <vector>

// An ordered set of non-negative indexes (a value). Table sections and list positions travel in it.
class NSIndexSet {
public:
    NSIndexSet() = default;
    NSIndexSet(std::initializer_list<int64_t> indexes) : indexes_(indexes) {}
    static NSIndexSet indexSetWithIndex(int64_t index) { return NSIndexSet{index}; }
    // The indexes location ... location + length - 1.
    static NSIndexSet indexSetWithIndexesInRange(int64_t location, int64_t length) {
        NSIndexSet set;
        for (int64_t i = 0; i < length; ++i) set.indexes_.insert(location + i);
        return set;
    }

    size_t count() const { return indexes_.size(); }
    bool containsIndex(int64_t index) const { return indexes_.count(index) != 0; }
    // NSNotFound-like -1 when empty.
    int64_t firstIndex() const { return indexes_.empty() ? -1 : *indexes_.begin(); }
    int64_t lastIndex() const { return indexes_.empty() ? -1 : *indexes_.rbegin(); }
    void addIndex(int64_t index) { indexes_.insert(index); }
    void removeIndex(int64_t index) { indexes_.erase(index); }
    // In ascending order.
    std::vector<int64_t> indexes() const { return {indexes_.begin(), indexes_.end()}; }
    auto begin() const { return indexes_.begin(); }
    auto end() const { return indexes_.end(); }

    bool operator==(const NSIndexSet&) const = default;

private:
    std::set<int64_t> indexes_;
};
