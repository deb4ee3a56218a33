#pragma once

#include <optional>
#include <string>

#include "Foundation/NSObject.h"
#include "MapKit/MKGeometry.h"

// What to search the map for: a text and, optionally, the region to search in.
class MKLocalSearchRequest : public NSObject {
public:
    const std::string& naturalLanguageQuery() const { return naturalLanguageQuery_; }
    void setNaturalLanguageQuery(std::string query) { naturalLanguageQuery_ = std::move(query); }
    const std::optional<MKCoordinateRegion>& region() const { return region_; }
    void setRegion(std::optional<MKCoordinateRegion> region) { region_ = region; }

private:
    std::string naturalLanguageQuery_;
    std::optional<MKCoordinateRegion> region_;
};
