/*
 * Keeps the list of open stores and finds the right one by path, entity name, identifier or object
 * URI. Adding opens a store against the coordinator's model and lists it, removing takes it off
 * the list, and both post a notification afterwards. The list is read and changed under mutex_,
 * which added stores share. Lookups answer with shared pointers, so a store stays alive for its
 * caller even if it is removed meanwhile.
 */
#include "CoreData/NSPersistentStoreCoordinator.h"

#include <charconv>

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSPersistentStoreCoordinator, NSObject);

NSPersistentStoreRef NSPersistentStoreCoordinator::addPersistentStoreWithType_configuration_URL_options_error(
    const std::string& type, const std::string&, const std::string& path, const Value& options, NSError* error) {
    if (type != NSSQLiteStoreType && type != NSInMemoryStoreType) {
        if (error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPersistentStoreInvalidTypeError, "Unknown store type \"" + type + "\".");
        return nullptr;
    }
    // Only file stores are checked, so several in-memory stores can be added side by side.
    if (type == NSSQLiteStoreType && persistentStoreForURL(path)) {
        if (error)
            *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPersistentStoreOperationError,
                                                   "The store at \"" + path + "\" is added already.");
        return nullptr;
    }
    // Both types open as an NSSQLiteStore, the in-memory one included. Options that are not a
    // dictionary count as none.
    auto store = NSSQLiteStore::open(type, path, model_, options.isDictionary() ? options : Value::dictionary({}), error);
    if (!store) return nullptr;
    {
        std::lock_guard lock(*mutex_);
        // The store gets the shared lock and its coordinator before it enters the list, where
        // other threads can find it. The link back is weak, so the two do not keep each other
        // alive; shared_from_this needs the coordinator to be owned by a shared_ptr.
        store->mutex_ = mutex_;
        store->coordinator_ = std::static_pointer_cast<NSPersistentStoreCoordinator>(shared_from_this());
        stores_.push_back(store);
    }
    // Posted after the lock is released, so the observers do not run while this call holds it.
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
        NSPersistentStoreCoordinatorStoresDidChangeNotification, shared_from_this(),
        Value::dictionary({{NSAddedPersistentStoresKey, Value::array({Value(store)})}}));
    return store;
}

bool NSPersistentStoreCoordinator::removePersistentStore_error(const NSPersistentStoreRef& store, NSError* error) {
    // Holds the store past its removal from the list, since the notification below still hands it
    // out. It stays empty when nothing matches, as for a null store.
    NSSQLiteStoreRef removed;
    {
        std::lock_guard lock(*mutex_);
        for (auto it = stores_.begin(); it != stores_.end(); ++it)
            if (*it == store) {
                removed = *it;
                stores_.erase(it);
                // The erase makes the iterator invalid, so the loop must not go on.
                break;
            }
    }
    if (!removed) {
        if (error)
            *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPersistentStoreOperationError, "The store is not one of the coordinator's.");
        return false;
    }
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
        NSPersistentStoreCoordinatorStoresDidChangeNotification, shared_from_this(),
        Value::dictionary({{NSRemovedPersistentStoresKey, Value::array({Value(removed)})}}));
    return true;
}

// A copy: stores added or removed later do not show in it.
std::vector<NSPersistentStoreRef> NSPersistentStoreCoordinator::persistentStores() const {
    std::lock_guard lock(*mutex_);
    return {stores_.begin(), stores_.end()};
}

// Stores without a path are passed over, so an empty path finds nothing instead of the first
// in-memory store.
NSPersistentStoreRef NSPersistentStoreCoordinator::persistentStoreForURL(const std::string& path) const {
    std::lock_guard lock(*mutex_);
    for (const auto& s : stores_)
        if (!s->URLPath().empty() && s->URLPath() == path) return s;
    return nullptr;
}

// The earliest added store wins when the models of several name the entity.
std::shared_ptr<NSSQLiteStore> NSPersistentStoreCoordinator::storeForEntityName(const std::string& entityName) const {
    std::lock_guard lock(*mutex_);
    for (const auto& s : stores_)
        if (s->model()->entityNamed(entityName)) return s;
    return nullptr;
}

NSSQLiteStoreRef NSPersistentStoreCoordinator::storeWithIdentifier(const std::string& identifier) const {
    std::lock_guard lock(*mutex_);
    for (const auto& s : stores_)
        if (s->identifier() == identifier) return s;
    return nullptr;
}

Value NSPersistentStoreCoordinator::metadataForPersistentStore(const NSPersistentStoreRef& store) const {
    return store ? store->metadata() : Value();
}

void NSPersistentStoreCoordinator::setMetadata_forPersistentStore(Value metadata, const NSPersistentStoreRef& store) {
    if (store) store->setMetadata(std::move(metadata));
}

// Needs only the path: the type is ignored, and the store does not have to be added.
std::optional<Value> NSPersistentStoreCoordinator::metadataForPersistentStoreOfType_URL_error(const std::string&, const std::string& path,
                                                                                           NSError* error) {
    return NSSQLiteStore::metadataAtPath(path, error);
}

NSManagedObjectIDRef NSPersistentStoreCoordinator::managedObjectIDForURIRepresentation(const std::string& uri) const {
    // x-coredata://<UUID>/<Entity>/p<row>
    constexpr std::string_view kScheme = "x-coredata://";
    if (!uri.starts_with(kScheme)) return nullptr;
    const std::string rest = uri.substr(kScheme.size());
    const size_t slash1 = rest.find('/'), slash2 = rest.rfind('/');
    // Turns down a rest with fewer than two slashes or with nothing after the last one; the length
    // test must come before the character is read. A temporary ID's URI fails here too, having "t"
    // in place of "p".
    if (slash1 == std::string::npos || slash1 == slash2 || slash2 + 2 > rest.size() || rest[slash2 + 1] != 'p') return nullptr;
    auto store = storeWithIdentifier(rest.substr(0, slash1));
    const std::string entity = rest.substr(slash1 + 1, slash2 - slash1 - 1);
    int64_t key = 0;
    const char* begin = rest.data() + slash2 + 2;
    const char* end = rest.data() + rest.size();
    auto parsed = std::from_chars(begin, end, key);
    // from_chars stops at the first character that is no digit, so "p12x" is caught by the end
    // test. A number too large for int64_t sets ec, "p" alone does as well, and "p0" or "p-3"
    // fails the sign test.
    if (!store || !store->model()->entityNamed(entity) || parsed.ec != std::errc() || parsed.ptr != end || key <= 0) return nullptr;
    return store->objectIDFor(entity, key);
}
