/*
 * Answers a directions request with one estimated route and delivers it asynchronously on the main
 * queue. The estimate itself is computed at once on the calling thread; only the handler call is
 * queued. The mutex guards two flags, started_ and calculating_, through which starting,
 * cancelling and delivery agree on whether the handler runs.
 */
#include "MapKit/MKDirections.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MKDirections, NSObject);
OBJC_REGISTER_CLASS(MKDirectionsRequest, NSObject);
OBJC_REGISTER_CLASS(MKDirectionsResponse, NSObject);
OBJC_REGISTER_CLASS(MKRoute, NSObject);

namespace {

std::atomic<uint64_t> calculations{0};

}  // namespace

std::string MKRoute::description() const {
    return NSString::stringWithFormat("<MKRoute %@: %.0f m, %.0f s>", name_, distance_, expectedTravelTime_);
}

std::string MKDirectionsResponse::description() const {
    std::string text = "<MKDirectionsResponse";
    for (const auto& route : routes_) text += " " + route->description();
    return text + ">";
}

MKDirections::MKDirections(std::shared_ptr<MKDirectionsRequest> request) : request_(std::move(request)) {}

std::shared_ptr<MKDirectionsResponse> MKDirections::estimate(const MKDirectionsRequest& request, NSError* error) {
    const auto from = request.source() ? request.source()->currentCoordinate() : std::nullopt;
    const auto to = request.destination() ? request.destination()->currentCoordinate() : std::nullopt;
    // A missing item and an item without a known position end the same way. The error pointer may
    // be null.
    if (!from || !to) {
        if (error) *error = NSError::errorWithDomain(MKErrorDomain, MKErrorDirectionsNotFound);
        return nullptr;
    }
    // For example, 10,000 m in a straight line becomes 13,000 m by road, and at 17.8816 m/s about
    // 727 s.
    const double metres = CLGreatCircleDistance(*from, *to) * kRoadFactor;
    const MKDirectionsTransportType type = request.transportType() == MKDirectionsTransportTypeAny
                                               ? MKDirectionsTransportTypeAutomobile
                                               : request.transportType();
    auto route = std::make_shared<MKRoute>("Estimated route", metres, metres / kAverageSpeed, type);
    return std::make_shared<MKDirectionsResponse>(request.source(), request.destination(),
                                                  std::vector<std::shared_ptr<MKRoute>>{route});
}

void MKDirections::calculateDirectionsWithCompletionHandler(MKDirectionsHandler handler) {
    {
        std::lock_guard lock(mutex_);
        // started_ is not reset by delivery or cancel, so each object calculates once; a later
        // call returns without using its handler.
        if (started_) return;
        started_ = calculating_ = true;
    }
    calculations.fetch_add(1, std::memory_order_relaxed);
    // Filled in beforehand because a null request skips estimate() and must still report an error.
    NSError error = NSError::errorWithDomain(MKErrorDomain, MKErrorDirectionsNotFound);
    std::shared_ptr<MKDirectionsResponse> response = request_ ? estimate(*request_, &error) : nullptr;
    auto self = std::static_pointer_cast<MKDirections>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [self, response, error, handler = std::move(handler)] {
        {
            std::lock_guard lock(self->mutex_);
            // Checking and clearing under the lock settles a race with cancel(): whichever takes
            // the lock first wins. The lock is released before the handler runs, so the handler
            // may call isCalculating() or cancel() without deadlocking.
            if (!self->calculating_) return;  // cancelled
            self->calculating_ = false;
        }
        if (!handler) return;
        if (response) handler(response, std::nullopt);
        else handler(nullptr, error);
    });
}

// Leaves the queued block in place; it finds the flag cleared and returns. Cancelling before the
// start has no effect, since starting sets the flag.
void MKDirections::cancel() {
    std::lock_guard lock(mutex_);
    calculating_ = false;
}

bool MKDirections::isCalculating() const {
    std::lock_guard lock(mutex_);
    return calculating_;
}

uint64_t MKDirections::calculationCount() { return calculations.load(); }
