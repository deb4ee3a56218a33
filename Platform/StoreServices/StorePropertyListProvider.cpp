/*
 * Hands a response body straight to NSPropertyListSerialization, which fills the caller's error;
 * the format found is not asked for.
 */
#include "StoreServices/StorePropertyListProvider.h"

#include "Foundation/NSPropertyListSerialization.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(StorePropertyListProvider, NSObject);

std::optional<Value> StorePropertyListProvider::propertyListWithData(const Value::Data& body, NSError* error) const {
    return NSPropertyListSerialization::propertyListWithData_options_format_error(body, 0, nullptr, error);
}
