#include "CoreData/NSManagedObject.h"

#include "CoreData/NSManagedObjectContext.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSManagedObject, NSObject);

NSManagedObject::NSManagedObject(std::string entityName, const std::shared_ptr<NSManagedObjectContext>& context)
    : entityName_(std::move(entityName)), context_(context) {}

Value NSManagedObject::valueForKey(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

void NSManagedObject::setValue_forKey(const Value& value, std::string_view key) {
    {
        objc::KeyValueChange change(*this, key);
        values_.insert_or_assign(std::string(key), value);
    }
    if (auto context = context_.lock()) context->objectDidChange(*this);
}

std::string NSManagedObject::description() const {
    std::string out = "<" + entityName_ + ":";
    for (const auto& [key, value] : values_) out += " " + key + "=" + value.stringValue();
    return out + ">";
}
