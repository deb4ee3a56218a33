#pragma once

#include "FavoritesKVSManager.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSUbiquitySettings.h"

// Moves the favourites store of the process into the store folder of the test's application
// directories (make the test's TemporaryDirectory first). The store is made once per process, in
// the folder of whichever code made it first: another test's folder, long deleted, or with none set
// the user's own, where other programs (a tour) write favourites that then reach the tests. Moved, it
// reads and writes the test's folder and sees no one else's writes. It keeps the favourites it held:
// a test that needs a favourite absent or present says so itself.
inline std::shared_ptr<FavoritesKVSManager> favoritesStoreInTestFolder() {
    auto favorites = FavoritesKVSManager::sharedInstance();
    favorites->keyStore()->switchToDirectory(NSUbiquitySettings::storeDirectory());
    return favorites;
}
