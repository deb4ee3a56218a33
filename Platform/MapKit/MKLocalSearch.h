#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "MapKit/MKLocalSearchRequest.h"
#include "MapKit/MKLocalSearchResponse.h"
#include "MapKit/MKTypes.h"

using MKLocalSearchCompletionHandler =
    std::function<void(const std::shared_ptr<MKLocalSearchResponse>& response, const std::optional<NSError>& error)>;

// Searches the shipped gazetteer (CLGazetteer) for the request's text: town names, "town, state" and
// postal codes. With a region, only places inside it are answered, nearest its centre first; without
// one, in the gazetteer's order. No match (or an empty text) answers no response and an
// MKErrorPlacemarkNotFound error. The handler runs on the main queue; the search keeps itself alive
// until then. A cancelled search never calls its handler.
class MKLocalSearch : public NSObject {
public:
    explicit MKLocalSearch(std::shared_ptr<MKLocalSearchRequest> request);

    // Call on an MKLocalSearch owned by a shared_ptr. Starting twice answers the first start only.
    void startWithCompletionHandler(MKLocalSearchCompletionHandler handler);
    void cancel();
    bool isSearching() const;

    // The search's answer, computed at once (the main-queue delivery aside); for tests and callers
    // already off the main thread.
    static std::shared_ptr<MKLocalSearchResponse> responseForRequest(const MKLocalSearchRequest& request);

private:
    std::shared_ptr<MKLocalSearchRequest> request_;
    mutable std::mutex mutex_;
    bool started_ = false;
    bool searching_ = false;
};
