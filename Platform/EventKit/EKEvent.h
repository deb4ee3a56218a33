#pragma once

#include <memory>
#include <optional>
#include <string>

#include "EventKit/EKCalendar.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

class EKEventStore;

// One calendar event. A new event belongs to no store file until the store saves it, which gives it
// its identifier; events read from the store carry theirs. Times are kept to the whole second.
class EKEvent : public NSObject {
public:
    // A new event in the store's default calendar.
    static std::shared_ptr<EKEvent> eventWithEventStore(const std::shared_ptr<EKEventStore>& store);

    // Empty until saved.
    const std::string& eventIdentifier() const { return identifier_; }
    void setEventIdentifier(std::string v) { identifier_ = std::move(v); }
    const std::string& title() const { return title_; }
    void setTitle(std::string v) { title_ = std::move(v); }
    const std::string& location() const { return location_; }
    void setLocation(std::string v) { location_ = std::move(v); }
    const std::string& notes() const { return notes_; }
    void setNotes(std::string v) { notes_ = std::move(v); }
    const std::shared_ptr<NSURL>& URL() const { return url_; }
    void setURL(std::shared_ptr<NSURL> v) { url_ = std::move(v); }
    NSDate startDate() const { return startDate_; }
    void setStartDate(NSDate v) { startDate_ = v; }
    NSDate endDate() const { return endDate_; }
    void setEndDate(NSDate v) { endDate_ = v; }
    const std::shared_ptr<EKCalendar>& calendar() const { return calendar_; }
    void setCalendar(std::shared_ptr<EKCalendar> v) { calendar_ = std::move(v); }

    std::string description() const override;

private:
    std::string identifier_;
    std::string title_;
    std::string location_;
    std::string notes_;
    std::shared_ptr<NSURL> url_;
    NSDate startDate_;
    NSDate endDate_;
    std::shared_ptr<EKCalendar> calendar_;
};
