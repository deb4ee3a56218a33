/*
 * Answers a map search from the gazetteer and delivers the result on the main queue. The search
 * itself runs synchronously on the caller's thread: matches are filtered and sorted by the
 * request's region, wrapped as map items and returned with their bounds. Two flags under one mutex
 * carry the state from start to delivery: started_ admits a single start, and searching_ is what
 * cancel() clears and the queued block checks before it calls the handler.
 */
#include "MapKit/MKLocalSearch.h"

#include <algorithm>

#include "CoreLocation/CLGazetteer.h"
#include "Dispatch/Dispatch.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MKLocalSearch, NSObject);
OBJC_REGISTER_CLASS(MKLocalSearchRequest, NSObject);
OBJC_REGISTER_CLASS(MKLocalSearchResponse, NSObject);

namespace {

// The extremes start inverted, so the first item sets all four. Items must not be empty, which
// responseForRequest ensures by returning earlier. Latitudes 37 and 39 give a centre of 38 and a
// span of 2; a single item gives a span of 0.
MKCoordinateRegion boundingRegion(const std::vector<std::shared_ptr<MKMapItem>>& items) {
    double south = 90, north = -90, west = 180, east = -180;
    for (const auto& item : items) {
        const auto c = item->placemark()->location()->coordinate();
        south = std::min(south, c.latitude);
        north = std::max(north, c.latitude);
        west = std::min(west, c.longitude);
        east = std::max(east, c.longitude);
    }
    return {{(south + north) / 2, (west + east) / 2}, {north - south, east - west}};
}

}  // namespace

MKLocalSearch::MKLocalSearch(std::shared_ptr<MKLocalSearchRequest> request) : request_(std::move(request)) {}

std::shared_ptr<MKLocalSearchResponse> MKLocalSearch::responseForRequest(const MKLocalSearchRequest& request) {
    const auto gazetteer = CLGazetteer::shared();
    const std::string& query = request.naturalLanguageQuery();
    // Digits and spaces alone count as a code: "94401" does, "San Mateo" does not. The empty text
    // is ruled out first, because find_first_not_of answers npos for it too.
    const bool byCode = !query.empty() && query.find_first_not_of("0123456789 ") == std::string::npos;
    std::vector<CLGazetteer::Match> matches = gazetteer->search(query);
    if (const auto& region = request.region()) {
        std::erase_if(matches, [&](const CLGazetteer::Match& m) {
            return !MKCoordinateRegionContainsCoordinate(*region, m.place->coordinate);
        });
        // Stable, so places equally far from the centre keep the gazetteer's order.
        std::stable_sort(matches.begin(), matches.end(), [&](const auto& a, const auto& b) {
            return CLGreatCircleDistance(region->center, a.place->coordinate) <
                   CLGreatCircleDistance(region->center, b.place->coordinate);
        });
    }
    if (matches.empty()) return nullptr;
    std::vector<std::shared_ptr<MKMapItem>> items;
    for (const auto& match : matches) {
        const auto placemark = CLGazetteer::placemark(*match.place, match.postalCode, nullptr, byCode);
        items.push_back(MKMapItem::initWithPlacemark(MKPlacemark::initWithPlacemark(*placemark)));
    }
    // Worked out before the next line moves the items away.
    const MKCoordinateRegion bounds = boundingRegion(items);
    return std::make_shared<MKLocalSearchResponse>(std::move(items), bounds);
}

void MKLocalSearch::startWithCompletionHandler(MKLocalSearchCompletionHandler handler) {
    {
        // Testing and setting the flag under one lock lets one of two simultaneous starts through.
        // started_ is not cleared again, so a cancelled search cannot be restarted.
        std::lock_guard lock(mutex_);
        if (started_) return;
        started_ = searching_ = true;
    }
    auto response = request_ ? responseForRequest(*request_) : nullptr;
    auto self = std::static_pointer_cast<MKLocalSearch>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [self, response, handler = std::move(handler)] {
        {
            // The lock ends with this block, before the handler runs, so the handler may call
            // isSearching() or cancel() without deadlocking on the mutex.
            std::lock_guard lock(self->mutex_);
            if (!self->searching_) return;  // cancelled
            self->searching_ = false;
        }
        if (!handler) return;
        if (response) handler(response, std::nullopt);
        else handler(nullptr, NSError::errorWithDomain(MKErrorDomain, MKErrorPlacemarkNotFound));
    });
}

void MKLocalSearch::cancel() {
    std::lock_guard lock(mutex_);
    searching_ = false;
}

bool MKLocalSearch::isSearching() const {
    std::lock_guard lock(mutex_);
    return searching_;
}
