/*
 * Creates events and prints them as text, with their times as seconds since 1970.
 */
#include "EventKit/EKEvent.h"

#include "EventKit/EKEventStore.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(EKEvent, NSObject);

std::shared_ptr<EKEvent> EKEvent::eventWithEventStore(const std::shared_ptr<EKEventStore>& store) {
    auto event = std::make_shared<EKEvent>();
    // Without a store the calendar stays null until a save fills in the store's default.
    if (store) event->setCalendar(store->defaultCalendarForNewEvents());
    return event;
}

std::string EKEvent::description() const {
    return NSString::stringWithFormat("EKEvent %@ \"%@\" at \"%@\" from %f to %f", identifier_, title_, location_,
                                      startDate_.timeIntervalSince1970(), endDate_.timeIntervalSince1970());
}
