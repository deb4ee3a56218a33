#include "CoreData/NSManagedObjectContext.h"

#include <algorithm>

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSManagedObjectContext, NSObject);

namespace {
Value arrayOf(const std::vector<NSManagedObjectRef>& objects) {
    Value::Array items;
    for (const auto& o : objects) items.emplace_back(o);
    return Value(std::move(items));
}

Value changeInfo(const std::vector<NSManagedObjectRef>& inserted, const std::vector<NSManagedObjectRef>& updated,
                 const std::vector<NSManagedObjectRef>& deleted) {
    Value info = Value::dictionary({});
    if (!inserted.empty()) info.set(NSInsertedObjectsKey, arrayOf(inserted));
    if (!updated.empty()) info.set(NSUpdatedObjectsKey, arrayOf(updated));
    if (!deleted.empty()) info.set(NSDeletedObjectsKey, arrayOf(deleted));
    return info;
}
}  // namespace

bool NSManagedObjectContext::contains(const std::vector<NSManagedObjectRef>& list, const NSManagedObject* object) {
    return std::any_of(list.begin(), list.end(), [&](const NSManagedObjectRef& o) { return o.get() == object; });
}

void NSManagedObjectContext::addOnce(std::vector<NSManagedObjectRef>& list, const NSManagedObjectRef& object) {
    if (!contains(list, object.get())) list.push_back(object);
}

NSManagedObjectRef NSManagedObjectContext::insertNewObjectForEntityForName(const std::string& entityName) {
    auto self = std::static_pointer_cast<NSManagedObjectContext>(shared_from_this());
    auto object = std::make_shared<NSManagedObject>(entityName, self);
    inserted_.push_back(object);
    reportInserted_.push_back(object);
    return object;
}

void NSManagedObjectContext::objectDidChange(const NSManagedObject& object) {
    auto ref = std::static_pointer_cast<NSManagedObject>(const_cast<NSManagedObject&>(object).shared_from_this());
    if (contains(deleted_, &object)) return;
    if (!contains(inserted_, &object)) addOnce(updated_, ref);
    if (!contains(reportInserted_, &object)) addOnce(reportUpdated_, ref);
}

void NSManagedObjectContext::deleteObject(const NSManagedObjectRef& object) {
    if (!object || contains(deleted_, object.get())) return;
    auto drop = [&](std::vector<NSManagedObjectRef>& list) {
        std::erase_if(list, [&](const NSManagedObjectRef& o) { return o == object; });
    };
    const bool unsaved = contains(inserted_, object.get());
    const bool unreported = contains(reportInserted_, object.get());
    drop(inserted_);
    drop(updated_);
    drop(reportInserted_);
    drop(reportUpdated_);
    if (!unsaved) deleted_.push_back(object);
    // An insert nobody heard of goes unheard; anything reported goes as a deletion.
    if (!unreported) addOnce(reportDeleted_, object);
}

std::optional<std::vector<NSManagedObjectRef>> NSManagedObjectContext::executeFetchRequest_error(const NSFetchRequest& request,
                                                                                                 NSError* error) {
    auto stored = store_ ? store_->objectsForEntityName(request.entityName(), error) : std::nullopt;
    if (!stored) {
        if (!store_ && error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPersistentStoreInvalidTypeError, "No store.");
        return std::nullopt;
    }
    std::vector<NSManagedObjectRef> objects;
    for (const auto& o : *stored)
        if (!contains(deleted_, o.get())) objects.push_back(o);
    for (const auto& o : inserted_)
        if (o->entityName() == request.entityName()) objects.push_back(o);
    if (const auto& predicate = request.predicate())
        std::erase_if(objects, [&](const NSManagedObjectRef& o) { return !predicate->evaluateWithObject(*o); });
    const auto& descriptors = request.sortDescriptors();
    if (!descriptors.empty())
        std::stable_sort(objects.begin(), objects.end(), [&](const NSManagedObjectRef& a, const NSManagedObjectRef& b) {
            return NSSortDescriptor::compareObjects(descriptors, *a, *b) == NSOrderedAscending;
        });
    if (request.fetchLimit() > 0 && objects.size() > request.fetchLimit()) objects.resize(request.fetchLimit());
    return objects;
}

void NSManagedObjectContext::processPendingChanges() {
    if (reportInserted_.empty() && reportUpdated_.empty() && reportDeleted_.empty()) return;
    Value info = changeInfo(reportInserted_, reportUpdated_, reportDeleted_);
    reportInserted_.clear();
    reportUpdated_.clear();
    reportDeleted_.clear();
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(NSManagedObjectContextObjectsDidChangeNotification,
                                                                                shared_from_this(), std::move(info));
}

bool NSManagedObjectContext::save(NSError* error) {
    processPendingChanges();
    if (!hasChanges()) return true;
    if (!store_) {
        if (error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPersistentStoreSaveError, "No store.");
        return false;
    }
    if (!store_->saveChanges(inserted_, updated_, deleted_, error)) return false;
    Value info = changeInfo(inserted_, updated_, deleted_);
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(NSManagedObjectContextDidSaveNotification,
                                                                                shared_from_this(), std::move(info));
    return true;
}
