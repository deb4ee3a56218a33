/*
 * Brings changes saved elsewhere into a managed object context. One function unwraps the save
 * details that a provider's update notification carries and hands them to the context as a fresh
 * did-save notification; the other takes a did-save notification as it is, but first compares the
 * coordinator of the saved objects with the context's own. Both check the notification's name
 * before they read its user info.
 */
#include "Storage/NSManagedObjectContext+QVUbiquitouDataProvider.h"

#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Foundation/NSLog.h"

namespace NSManagedObjectContext_QVUbiquitouDataProvider {

void mergeChangesFromUbiquitousDataProviderDidUpdateNotification(NSManagedObjectContext& context, const NSNotification& notification) {
    if (notification.name() != kQVUbiquitousDataProviderDidUpdateDataNotification) return;
    context.mergeChangesFromContextDidSaveNotification(
        NSNotification(NSManagedObjectContextDidSaveNotification, nullptr, notification.userInfo()[kAECoreDataNotificationKey]));
}

bool mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore(NSManagedObjectContext& context,
                                                                                                const NSNotification& notification) {
    if (notification.name() != NSManagedObjectContextDidSaveNotification) return false;
    // User info that is no dictionary skips the check and goes straight to the merge.
    if (const auto* entries = notification.userInfo().asDictionary()) {
        for (const auto& [key, value] : *entries) {
            if (value.count() == 0 || !value.isArray()) continue;
            // The first object speaks for its whole array, so a large save costs one look per key.
            // Objects without an ID or a store can't be compared and decide nothing.
            auto object = value.at(0).asObject<NSManagedObject>();
            if (!object || !object->objectID()) continue;
            auto store = object->objectID()->persistentStore();
            if (!store) continue;
            auto theirs = store->persistentStoreCoordinator();
            if (theirs != context.persistentStoreCoordinator()) {
                auto describe = [](const NSPersistentStoreCoordinatorRef& c) { return c ? c->description() : std::string("(null)"); };
                NSLogv("ObjectID persistentStoreCoordinator: " + describe(theirs) +
                       " != moc.persistentStoreCoordinator: " + describe(context.persistentStoreCoordinator()));
                NSLogv("Dropped MOC merge because the persistentStores didn't match");
                return false;
            }
        }
    }
    context.mergeChangesFromContextDidSaveNotification(notification);
    return true;
}

}  // namespace NSManagedObjectContext_QVUbiquitouDataProvider
