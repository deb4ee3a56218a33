/*
 * Measures elapsed time as the difference between two readings of a monotonic clock and writes it
 * as log lines through the shared logger. The factories set up a watch and start it; reporting
 * only reads the clock, so one run can be reported several times. The start must come before any
 * reading, because the start time is otherwise zero.
 */
#include "Utilities/QVStopWatch.h"

#include <chrono>

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVStopWatch, NSObject);

namespace {

// Nanoseconds of the monotonic clock: the machine's absolute time with a time base of 1/1.
uint64_t machineAbsoluteTime() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Diagnostic lines of the framework go through its logger.
void stopWatchLog(std::string_view line) { QVLogger::sharedLogger()->logString(line); }

}  // namespace

std::shared_ptr<QVStopWatch> QVStopWatch::stopwatch() {
    auto watch = std::make_shared<QVStopWatch>();
    watch->start();
    return watch;
}

std::shared_ptr<QVStopWatch> QVStopWatch::stopwatchWithDescription(std::string_view description) {
    auto watch = std::make_shared<QVStopWatch>();
    watch->setDescription(description);
    // Started after the description is set, because start() logs that text.
    watch->start();
    return watch;
}

void QVStopWatch::start() {
    startTime_ = machineAbsoluteTime();
    stopWatchLog(NSString::stringWithFormat("<%p> start%@", static_cast<const void*>(this), descriptionString_));
}

// Converts nanoseconds to seconds: a difference of 1,230,000 gives 0.00123.
double QVStopWatch::time() const {
    // Unsigned difference, as the machine clock never goes back.
    return static_cast<double>(machineAbsoluteTime() - startTime_) / 1e9;
}

// The leading space lets the text follow "start" or the address directly: "fetch" is stored as "
// fetch", and without a description nothing is added.
void QVStopWatch::setDescription(std::string_view text) { descriptionString_ = NSString::stringWithFormat(" %@", text); }

std::string QVStopWatch::description() const {
    return NSString::stringWithFormat("<%p>%@: elapsed time: %0.5f", static_cast<const void*>(this), descriptionString_,
                                      time());
}

void QVStopWatch::report() const { stopWatchLog(description()); }

void QVStopWatch::reportWithMarker(std::string_view marker) const {
    // The clock is read once, so the seconds and the milliseconds in the line describe the same
    // instant.
    const double seconds = time();
    stopWatchLog(NSString::stringWithFormat("<%p> [%@] %@: elapsed time: %0.5fs (%0.5fms)", static_cast<const void*>(this),
                                   marker, descriptionString_, seconds, seconds * 1000));
}
