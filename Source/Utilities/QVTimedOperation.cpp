/*
 * Wraps the start and finish messages of an operation with an optional stopwatch.
 */
#include "Utilities/QVTimedOperation.h"

#include "Utilities/QVStopWatch.h"

void QVTimedOperation::sendStartedMessageWithTimerDescription(std::string_view description) {
    // Made before the message is sent, so sendStartedMessage() finds a stopwatch and keeps this
    // description.
    if (shouldReportDuration_) stopwatch_ = QVStopWatch::stopwatchWithDescription(description);
    sendStartedMessage();
}

void QVTimedOperation::sendStartedMessage() {
    if (!stopwatch_ && shouldReportDuration_) stopwatch_ = QVStopWatch::stopwatchWithDescription(description());
    QVOperation::sendStartedMessage();
}

void QVTimedOperation::sendFinishedMessage() {
    // Reported first, so the time spent in the base class's finished message is not counted.
    if (shouldReportDuration_ && stopwatch_) stopwatch_->report();
    QVOperation::sendFinishedMessage();
}
