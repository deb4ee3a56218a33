#pragma once

#include "Foundation/NSNotification.h"

// Whatever asks a manager for content: it receives each result as a notification whose name is the
// result name and whose object is the payload (ValueObject::valueForObject gives it back as a Value).
//
// The managers register a retriever on the default notification centre under the address of its
// complete object (dynamic_cast<const void*>), so a retriever removes its registrations with
// NSNotificationCenter::defaultCenter()->removeObserver(dynamic_cast<const void*>(this)), or through
// Manager::removeObserver. A retriever that goes away without removing them is simply not called.
class RetrieverInterface {
public:
    virtual ~RetrieverInterface() = default;
    virtual void retrieved(const NSNotification& notification) = 0;
};
