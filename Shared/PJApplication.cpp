/*
 * Narrows the shared application and its delegate by dynamic casts, so either call gives null when
 * the object has another type.
 */
#include "PJApplication.h"

#include "AppDelegate_Shared.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(PJApplication, UIApplication);

std::shared_ptr<PJApplication> PJApplication::sharedApplication() {
    return std::dynamic_pointer_cast<PJApplication>(UIApplication::sharedApplication());
}

std::shared_ptr<AppDelegate_Shared> PJApplication::appDelegate() const {
    return std::dynamic_pointer_cast<AppDelegate_Shared>(delegate());
}
