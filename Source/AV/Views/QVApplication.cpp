/*
 * Stamps the time before dispatch, so event handlers already see it.
 */
#include "AV/Views/QVApplication.h"

void QVApplication::sendEvent(UIEvent& event) {
    lastEventDate_ = NSDate::date().timeIntervalSinceReferenceDate();
    UIApplication::sendEvent(event);
}
