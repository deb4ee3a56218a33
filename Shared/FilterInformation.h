#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"

// The fixed filters of the list and calendar screens: "All" and "Exclusive", then the genres.
class FilterInformation : public NSObject {
public:
    FilterInformation();

    const std::vector<std::string>& topLevelFilters() const { return topLevelFilters_; }
    const std::vector<std::string>& bottomLevelFilters() const { return bottomLevelFilters_; }

    // The localized title of a filter; any other name is answered unchanged.
    static std::string localizedStringForFilter(std::string_view filter);

private:
    std::vector<std::string> topLevelFilters_;
    std::vector<std::string> bottomLevelFilters_;
};
