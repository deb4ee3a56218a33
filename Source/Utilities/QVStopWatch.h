#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Foundation/NSObject.h"

// Elapsed time since a start, with lines to the console and the system log for timing work by hand.
class QVStopWatch : public NSObject {
public:
    // A new stopwatch, started (which logs "<address> start").
    static std::shared_ptr<QVStopWatch> stopwatch();
    static std::shared_ptr<QVStopWatch> stopwatchWithDescription(std::string_view description);

    // Record the start time and log "<address> start" followed by the description.
    void start();
    void reset() { start(); }
    // Seconds since the start.
    double time() const;

    // Kept as " " + the text, so lines read "<address> text: ...".
    void setDescription(std::string_view text);
    // "<address> text: elapsed time: 0.00123" (seconds, five decimals).
    std::string description() const override;
    // Logs description().
    void report() const;
    // Logs "<address> [marker] text: elapsed time: 0.00123s (1.23000ms)".
    void reportWithMarker(std::string_view marker) const;

private:
    uint64_t startTime_ = 0;
    std::string descriptionString_;
};
