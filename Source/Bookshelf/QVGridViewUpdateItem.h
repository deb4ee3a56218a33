#pragma once

#include <cstdint>

// One pending change of a grid view's batch: an insert, delete or reload at an item index.
struct QVGridViewUpdateItem {
    enum Action : int32_t { Insert = 0, Delete = 1, Reload = 2 };

    int32_t action = Insert;
    uint32_t index = 0;

    // Ascending by index (the order inserts and reloads are applied in).
    static bool compareIndexes(const QVGridViewUpdateItem& a, const QVGridViewUpdateItem& b) { return a.index < b.index; }
    // Descending by index: deletes are removed from the end so each index stays valid.
    static bool inverseCompareIndexes(const QVGridViewUpdateItem& a, const QVGridViewUpdateItem& b) {
        return a.index > b.index;
    }
};
