#pragma once

#include <map>
#include <memory>
#include <string>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class NSManagedObjectContext;

// One record of an entity: named attribute values read and written by key-value coding (an unset
// attribute reads as null). Made by its context (insertNewObjectForEntityForName); a change tells
// the context, which reports it at the next processPendingChanges or save. Main thread only.
class NSManagedObject : public NSObject {
public:
    NSManagedObject(std::string entityName, const std::shared_ptr<NSManagedObjectContext>& context);

    const std::string& entityName() const { return entityName_; }
    std::shared_ptr<NSManagedObjectContext> managedObjectContext() const { return context_.lock(); }

    Value valueForKey(std::string_view key) const override;
    void setValue_forKey(const Value& value, std::string_view key) override;
    const std::map<std::string, Value, std::less<>>& attributes() const { return values_; }

    std::string description() const override;

private:
    friend class NSManagedObjectContext;
    std::string entityName_;
    std::weak_ptr<NSManagedObjectContext> context_;
    std::map<std::string, Value, std::less<>> values_;
};
using NSManagedObjectRef = std::shared_ptr<NSManagedObject>;
