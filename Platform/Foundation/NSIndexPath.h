#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

// A position in a list of sections: the section and the row (tables) or item (collections) in it.
// A value; "no index path" is an empty std::optional<NSIndexPath>. Orders by section, then row.
struct NSIndexPath {
    int64_t section = 0;
    int64_t row = 0;

    static constexpr NSIndexPath indexPathForRow_inSection(int64_t row, int64_t section) { return {section, row}; }
    static constexpr NSIndexPath indexPathForItem_inSection(int64_t item, int64_t section) { return {section, item}; }
    constexpr int64_t item() const { return row; }

    constexpr auto operator<=>(const NSIndexPath&) const = default;
};

template <>
struct std::hash<NSIndexPath> {
    size_t operator()(const NSIndexPath& p) const {
        return std::hash<int64_t>()(p.section) * 1000003u ^ std::hash<int64_t>()(p.row);
    }
};
