#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSError.h"
#include "TransactionCommand.h"

// The theaters near a coordinate on a day, under "TheatersRetrieved": an array of Theater, or an
// NSErrorObject (domain "com.kestrum.cinevo.ErrorDomain", code -1) when the service did not answer
// with a theaters document (no answer, an error status, junk).
// Runs on its class's queue, at most 3 at once; each new request cancels the earlier ones.
class TheatersCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "TheatersRetrieved";
    static constexpr const char* kErrorDomain = "com.kestrum.cinevo.ErrorDomain";
    static constexpr const char* kErrorDescription = "TheatersCommand: Error fetching response";

    double latitude() const { return latitude_; }
    void setLatitude(double v) { latitude_ = v; }
    double longitude() const { return longitude_; }
    void setLongitude(double v) { longitude_ = v; }
    NSDate date() const { return date_; }
    void setDate(NSDate v) { date_ = v; }
    int32_t limit() const { return limit_; }
    void setLimit(int32_t v) { limit_ = v; }
    bool sort() const { return sort_; }
    void setSort(bool v) { sort_ = v; }

    static std::shared_ptr<NSOperationQueue> sharedQueue();
    std::shared_ptr<NSOperationQueue> operationQueue() override { return sharedQueue(); }
    bool clearPreviousCommands() override { return true; }
    Value runCommandAndReturnContent() override;

    // The error sent when the service gives no answer.
    static NSError fetchError();
    // "location_lat=<lat>&location_long=<long>" with each coordinate written "%f".
    static std::string locationParameters(double latitude, double longitude);

private:
    double latitude_ = 0;
    double longitude_ = 0;
    NSDate date_;
    int32_t limit_ = 0;
    bool sort_ = true;
};
