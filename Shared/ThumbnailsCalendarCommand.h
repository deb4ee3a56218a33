#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "TransactionCommand.h"

// The release calendar: the one held in memory, else fetched and built for the dates. One calendar
// fetch runs at a time: a command that finds another fetching waits for it and answers nothing (the
// first one's result reaches every retriever registered for "Calendar Thumbs").
class ThumbnailsCalendarCommand : public TransactionCommand {
public:
    static constexpr const char* kResultName = "Calendar Thumbs";

    NSDate startDate() const { return startDate_; }
    void setStartDate(NSDate v) { startDate_ = v; }
    NSDate endDate() const { return endDate_; }
    void setEndDate(NSDate v) { endDate_ = v; }

    Value runCommandAndReturnContent() override;

private:
    NSDate startDate_;
    NSDate endDate_;
};
