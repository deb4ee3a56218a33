/*
 * Lets a thread sleep until another pulses it, with a flag under a mutex remembering an early
 * pulse.
 */
#include "Utilities/QVPulseEvent.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVPulseEvent, NSObject);

void QVPulseEvent::wait() {
    std::unique_lock lock(mutex_);
    // The predicate keeps a spurious wakeup from passing the gate.
    condition_.wait(lock, [this] { return gateOpen_; });
    gateOpen_ = false;
}

void QVPulseEvent::pulse() {
    {
        std::lock_guard lock(mutex_);
        gateOpen_ = true;
    }
    condition_.notify_one();
}
