#include "MovieSummaryRowLayouts.h"

#include <utility>

const MovieSummaryRowLayouts::Layout* MovieSummaryRowLayouts::find(const std::string& key) const {
    auto it = layouts_.find(key);
    return it == layouts_.end() ? nullptr : &it->second;
}

void MovieSummaryRowLayouts::keep(std::string key, Layout layout) {
    // Far more rows than a screen's lists show; a longer session starts again rather than grow.
    if (layouts_.size() >= kCapacity && !layouts_.count(key)) layouts_.clear();
    layouts_.insert_or_assign(std::move(key), std::move(layout));
}
