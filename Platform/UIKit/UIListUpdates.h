#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSIndexPath.h"

// The changes of one batch of updates to a sectioned list (table rows or collection items), as the
// data source's client announced them: deletions, reloads and move sources name positions before the
// batch, insertions and move destinations positions after it.
struct UIListUpdates {
    std::vector<int64_t> deletedSections, insertedSections, reloadedSections;
    std::vector<NSIndexPath> deletedItems, insertedItems, reloadedItems;
    std::vector<std::pair<NSIndexPath, NSIndexPath>> movedItems;
    // Whole sections moving (before, after) with their items.
    std::vector<std::pair<int64_t, int64_t>> movedSections;

    bool empty() const {
        return deletedSections.empty() && insertedSections.empty() && reloadedSections.empty() &&
               deletedItems.empty() && insertedItems.empty() && reloadedItems.empty() && movedItems.empty() &&
               movedSections.empty();
    }
};

// Where each position before a batch went after it. `error` is empty when the batch agrees with the
// item counts before and after it; otherwise it says what disagreed and the mapping is empty (the
// caller then reloads everything).
struct UIListMapping {
    std::string error;
    // Per old section, per old item: the new position, or none when the item was deleted (or its
    // section deleted or reloaded).
    std::vector<std::vector<std::optional<NSIndexPath>>> oldToNew;
    // New positions whose content was reloaded in place or inserted: views showing them are rebuilt.
    std::vector<NSIndexPath> refreshed;
    // Per old section: its new index, or -1 when it was deleted.
    std::vector<int64_t> sections;

    std::optional<NSIndexPath> map(const NSIndexPath& old) const;
    // The other way round: for each new position that was there before, where it was; for each new
    // section that was there before, its old index.
    std::map<NSIndexPath, NSIndexPath> newToOld() const;
    std::map<int64_t, int64_t> newToOldSections() const;
};

// Checks the batch against the counts per section before (`oldCounts`) and after (`newCounts`, what
// the data source answers now) and maps the old positions.
UIListMapping UIListMapUpdates(const std::vector<int64_t>& oldCounts, const std::vector<int64_t>& newCounts,
                               const UIListUpdates& updates);
