#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "BaseShowtimeService.h"
#include "Foundation/NSDate.h"
#include "RetrieverInterface.h"

// All theaters near the place in use on a day, through ShowtimeManager. The answer reaches the
// response handler on the main thread; without a place in use the handler gets (nothing, nothing)
// at once on the calling thread.
class AllShowtimesService : public BaseShowtimeService, public RetrieverInterface {
public:
    // Sorting on, the chosen day, 15 theaters; registered for place and day changes.
    static std::shared_ptr<AllShowtimesService> init();

    bool sort() const { return sort_; }
    void setSort(bool v) { sort_ = v; }
    // No date: the chosen day of LocationDateManager.
    const std::optional<NSDate>& date() const { return date_; }
    void setDate(std::optional<NSDate> v) { date_ = v; }
    // 0 or less asks for 15 theaters.
    int32_t limit() const { return limit_; }
    void setLimit(int32_t v) { limit_ = v; }

    void fetch() override;
    // "TheatersRetrieved": the theaters, or the theaters command's error; then stops listening, so
    // answers to other askers do not reach it.
    void retrieved(const NSNotification& notification) override;

private:
    bool sort_ = true;
    std::optional<NSDate> date_;
    int32_t limit_ = 0;
};
