/*
 * Describes the store operation as text with its class name, address and request URL, printing
 * "(null)" when the request properties or their URL are missing.
 */
#include "CloudSync/QVCloudSyncStoreURLOperation.h"

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCloudSyncStoreURLOperation, StoreURLOperation);

std::string QVCloudSyncStoreURLOperation::description() const {
    auto properties = requestProperties();
    auto url = properties ? properties->URL() : nullptr;
    return "<" + className() + ": " + NSString::stringWithFormat("%p", static_cast<const void*>(this)) +
           "> (PrimaryURL: " + (url ? url->absoluteString() : "(null)") + ")";
}
