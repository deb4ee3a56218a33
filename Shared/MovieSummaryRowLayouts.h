#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

// The row layouts a list has solved, each under a key made of everything that decides it (the
// row's size, its marks and insets, the texts and fonts of its labels, the sizes of its glyphs).
// A row that shows what an earlier one showed, at the same width, puts the frames back instead of
// measuring its texts and solving its constraints again. Rows scrolled past come
// back with the same movie, rank and marks, so a list keeps finding them.
// Bounded: past kCapacity layouts it forgets them all at once and starts again. Main thread only.
class MovieSummaryRowLayouts {
public:
    static constexpr size_t kCapacity = 4096;

    struct View {
        size_t role = 0;  // which of the row's views (the row numbers them)
        CGRect frame{};
    };
    struct Layout {
        std::vector<View> views;
    };

    const Layout* find(const std::string& key) const;
    void keep(std::string key, Layout layout);
    void clear() { layouts_.clear(); }
    size_t size() const { return layouts_.size(); }

private:
    std::unordered_map<std::string, Layout> layouts_;
};
