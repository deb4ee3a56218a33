#pragma once

#include <atomic>

#include "Foundation/NSDate.h"
#include "UIKit/UIApplication.h"

// The application class that records when the user last did something, for the sleep manager's
// idle delay.
class QVApplication : public UIApplication {
public:
    // Seconds since the reference date of the last event dispatched.
    double lastEventDate() const { return lastEventDate_; }
    void setLastEventDate(double date) { lastEventDate_ = date; }
    void sendEvent(UIEvent& event) override;

private:
    std::atomic<double> lastEventDate_{0};
};
