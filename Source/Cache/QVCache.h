#pragma once

#include <string_view>

// A key-addressed cache that can be emptied, pruned by key prefix and asked about a key.
class QVCache {
public:
    virtual ~QVCache() = default;
    virtual void clearCache() = 0;
    virtual void removeItemsWithPrefx(std::string_view prefix) = 0;
    virtual void removeItemForKey(std::string_view key) = 0;
    virtual bool hasItemForKey(std::string_view key) = 0;
    virtual bool isEmpty() = 0;
};
