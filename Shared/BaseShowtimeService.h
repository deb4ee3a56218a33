#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "BaseService.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"
#include "Theater.h"

// A showtime request that answers through a block, and fetches again by itself whenever the place in
// use or the chosen day changes ("LocationChangedNotification", "DateChangedNotification") for as
// long as it lives.
class BaseShowtimeService : public BaseService {
public:
    // (theaters, nothing) or (nothing, the error); (nothing, nothing) without a place in use.
    using ResponseHandler = std::function<void(std::optional<Theaters> theaters, std::optional<NSError> error)>;

    ~BaseShowtimeService() override;

    const ResponseHandler& responseHandler() const { return responseHandler_; }
    void setResponseHandler(ResponseHandler handler) { responseHandler_ = std::move(handler); }

    // A place is in use.
    static bool isLocationAvailable();
    // The theaters of a payload array (other elements left out).
    static Theaters theatersOf(const Value& payload);

protected:
    // Registers for the place and day changes; called by the services' makers once the service is
    // owned by a shared_ptr.
    void observeLocationAndDate();
    void respond(std::optional<Theaters> theaters, std::optional<NSError> error) const {
        if (responseHandler_) responseHandler_(std::move(theaters), std::move(error));
    }

private:
    ResponseHandler responseHandler_;
};
