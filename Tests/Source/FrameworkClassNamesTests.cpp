/*
 * Builds one object of each listed framework class from a table of factories and asks it about its
 * class. Each row gives the expected class name and direct superclass, and the loop checks these
 * against the object, the lookup by name and its kinship with NSObject. Rows that need storage use
 * paths from the temporary directory fixture, and the rows that need a database share one handle
 * opened before the table is built. A final pair of checks covers the class name inside
 * descriptions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Cache/QVAdminTable.h"
#include "Cache/QVImageCache.h"
#include "Cache/QVImageDiskCache.h"
#include "Cache/QVImageStore.h"
#include "Cache/QVMemoryCache.h"
#include "Cache/QVPersistentCache.h"
#include "Cache/QVPersistentCacheManager.h"
#include "Database/QVDatabaseCursor.h"
#include "Database/QVDatabaseHandle.h"
#include "ObjC/ObjCClass.h"
#include "Support/TemporaryDirectory.h"
#include "Utilities/QVAutoreleasePool.h"
#include "Utilities/QVLogger.h"
#include "Utilities/QVPerformSelectorProxy.h"
#include "Utilities/QVPulseEvent.h"
#include "Utilities/QVScriptDictionary.h"
#include "Utilities/QVSortKeyAdjustment.h"
#include "Utilities/QVStack.h"
#include "Utilities/QVStopWatch.h"
#include "Utilities/QVXLockFile.h"

namespace {

class FrameworkClassNames : public TemporaryDirectoryTest {};

// Every object class the framework adds answers its own class name (in descriptions too), is found
// by that name, and names its own superclass.
TEST_F(FrameworkClassNames, EveryFrameworkClassAnswersItsOwnName) {
    // Opened once and asserted before the table exists, because the cursor and admin table
    // factories use the same handle that the first row returns.
    auto database = QVDatabaseHandle::initWithPath(pathFor("names.sqlite"));
    ASSERT_TRUE(database);
    struct Case {
        const char* name;
        const char* superclass;
        std::function<std::shared_ptr<NSObject>()> make;
    };
    // The factories run later, inside the loop, so a failing constructor is reported under its
    // row's trace. Some capture locals by reference, so the table must not outlive this test body.
    const std::vector<Case> cases = {
        {"QVDatabaseHandle", "NSObject", [&] { return database; }},
        {"QVDatabaseCursor", "NSObject", [&] { return QVDatabaseCursor::initWithQuery_databaseHandle("select 1", database); }},
        {"QVAdminTable", "NSObject", [&] { return std::make_shared<QVAdminTable>(database); }},
        {"QVBaseDiskCache", "NSObject", [&] { return std::make_shared<QVBaseDiskCache>(pathFor("base")); }},
        {"QVImageDiskCache", "QVBaseDiskCache", [&] { return std::make_shared<QVImageDiskCache>(pathFor("images")); }},
        {"QVMemoryCache", "NSObject", [] { return std::make_shared<QVMemoryCache>(); }},
        {"QVImageStore", "NSObject", [&] { return QVImageStore::make("Names", temporaryPath()); }},
        {"QVPersistentCache", "NSObject", [&] { return QVPersistentCache::initWithPath_maxSize(pathFor("items.cache"), 0); }},
        {"QVImageCache", "NSObject", [&] { return QVImageCache::initWithIdentifier_basePath_memorySize("names", temporaryPath(), 1024); }},
        {"QVPersistentCacheManager", "NSObject", [] { return std::make_shared<QVPersistentCacheManager>(); }},
        {"QVScriptDictionary", "NSObject", [] { return std::make_shared<QVScriptDictionary>(); }},
        {"QVXLockFile", "NSObject", [&] { return std::make_shared<QVXLockFile>(pathFor("lock")); }},
        {"QVStopWatch", "NSObject", [] { return QVStopWatch::stopwatch(); }},
        {"QVStack", "NSObject", [] { return std::make_shared<QVStack>(); }},
        {"QVPulseEvent", "NSObject", [] { return std::make_shared<QVPulseEvent>(); }},
        {"QVSortKeyAdjustment", "NSObject", [] { return std::make_shared<QVSortKeyAdjustment>("key", 1); }},
        {"QVAutoreleasePool", "NSObject", [] { return std::make_shared<QVAutoreleasePool>(); }},
        {"QVPerformSelectorProxy", "NSObject",
         [] { return std::make_shared<QVPerformSelectorProxy>(std::make_shared<QVStack>()); }},
        {"QVLogger", "NSObject", [] { return QVLogger::sharedLogger(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<NSObject> object = c.make();
        ASSERT_TRUE(object);
        EXPECT_EQ(object->className(), c.name);
        ASSERT_TRUE(object->superclass());
        // This is the direct superclass, not the root: the QVImageDiskCache row expects
        // QVBaseDiskCache here, while the kind check below still expects NSObject among its
        // ancestors.
        EXPECT_EQ(object->superclass()->name(), c.superclass);
        EXPECT_EQ(NSClassFromString(c.name), object->objcClass());
        EXPECT_TRUE(object->isKindOfClass("NSObject"));
    }
    // Descriptions that name the class name it as itself.
    EXPECT_EQ(std::make_shared<QVMemoryCache>()->description().rfind("<QVMemoryCache: ", 0), 0u);
    EXPECT_EQ(std::make_shared<QVStack>()->description().rfind("<QVStack: ", 0), 0u);
}

}  // namespace
