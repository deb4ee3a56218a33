#pragma once

#include <memory>
#include <string_view>

#include "Utilities/QVOperation.h"

class QVStopWatch;

// An operation that, when asked to, times itself from its start message to its finished message and
// logs the duration (one stopwatch line).
class QVTimedOperation : public QVOperation {
public:
    bool shouldReportDuration() const { return shouldReportDuration_; }
    void setShouldReportDuration(bool report) { shouldReportDuration_ = report; }

    // Starts a new stopwatch described by the text (when reporting), then the start message.
    void sendStartedMessageWithTimerDescription(std::string_view description);
    // Starts a stopwatch described by the operation's description, unless one runs (when reporting).
    void sendStartedMessage() override;
    // Logs the duration (when reporting and timing), then the finished message.
    void sendFinishedMessage() override;

    std::shared_ptr<QVStopWatch> stopwatch() const { return stopwatch_; }

private:
    std::shared_ptr<QVStopWatch> stopwatch_;
    bool shouldReportDuration_ = false;
};
