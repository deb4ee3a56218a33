#pragma once

#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSNotification.h"

// Merges into a context of what a data provider and other contexts saved.
namespace NSManagedObjectContext_QVUbiquitouDataProvider {

inline constexpr char kQVUbiquitousDataProviderDidUpdateDataNotification[] = "kQVUbiquitousDataProviderDidUpdateDataNotification";
inline constexpr char kAECoreDataNotificationKey[] = "kAECoreDataNotificationKey";

// Merges the save notification a data provider's update carries; other notifications are ignored.
// The carried notification is the user info's "kAECoreDataNotificationKey" entry: a dictionary with
// the save's "inserted", "updated" and "deleted" arrays.
void mergeChangesFromUbiquitousDataProviderDidUpdateNotification(NSManagedObjectContext& context, const NSNotification& notification);
// Merges a save notification unless one of its objects belongs to a store of another coordinator
// (then logs and merges nothing). Answers whether it merged.
bool mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore(NSManagedObjectContext& context,
                                                                                                const NSNotification& notification);

}  // namespace NSManagedObjectContext_QVUbiquitouDataProvider
