// The framework's stores kept in files (the library list's deletions, the annotation sync's
// bookkeeping, the annotation store, the annotation sidecar shared with the book application, the item
// cache and the picture cache), their
// main write tried with every one of their file-system calls failing in turn: the entries already
// stored are never lost, the store says when its change was not saved, and its next write goes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Annotations/AEAnnotation.h"
#include "Annotations/AEAnnotationCloudSyncState.h"
#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/AEAnnotationSidecarProducer.h"
#include "Cache/QVImageDiskCache.h"
#include "Cache/QVImageStore.h"
#include "Cache/QVPersistentCache.h"
#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Storage/QVUbiquitousPersistentStoreLoader.h"
#include "Storage/QVXLibraryPlist.h"
#include "Support/FileCallSweep.h"
#include "UIKit/UIGraphics.h"

namespace {

std::string sweptAnnotationStorePath(const std::string& folder) { return AEAnnotationProvider::storePathInDirectory(folder + "/annotations"); }

void addSweptAnnotation(const NSManagedObjectContextRef& context, const std::string& uuid) {
    AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
        "book", kAEAnnotationCreatorIdenfitier_RodudI, uuid, context)
        ->setAnnotationNote("a note of " + uuid);
}

// What the item cache at `path` holds, read afresh: each key's size, or why it could not be read.
std::string sweptItemCache(const std::string& path) {
    auto cache = QVPersistentCache::initWithPath_maxSize(path, 0);
    if (!cache->fileProblem().empty()) return "(" + cache->fileProblem() + ")";
    std::string text;
    for (const char* key : {"a", "b", "c"})
        text += std::string(key) + ": " + (cache->hasItemForKey(key) ? std::to_string(cache->resourceSizeForKey(key)) : "none") + "\n";
    return text;
}

UIImageRef sweptPicture() {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(8, 6), true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The picture cache's files in `folder` (names and sizes): what is written there lands whole or not at all.
std::string sweptPictureFiles(const std::string& folder) {
    auto store = QVImageStore::make("Swept", folder);
    const auto names = store->diskCache()->allFiles();
    if (!names) return "(no folder)";
    std::string text;
    for (const auto& name : *names) {
        std::error_code ec;
        text += name + " " + std::to_string(std::filesystem::file_size(store->diskCache()->basePath() + "/" + name, ec)) + "\n";
    }
    return text;
}

}  // namespace

TEST(FrameworkStoreFileCallSweep, EveryStoreKeepsItsEntriesAndSaysWhenAChangeWasNotSaved) {
    const std::vector<FileCallSweepCase> cases = {
        {"library list and its deletions",
         [](const std::string& folder) {
             Value::Array books;
             for (const char* path : {"/books/a", "/books/b", "/books/c"}) books.push_back(Value::dictionary({{"Path", path}}));
             ASSERT_TRUE(NSPropertyListSerialization::writePropertyList_toFile_format_error(Value::dictionary({{"Books", Value(books)}}),
                                                                                           folder + "/Books.plist"));
             ASSERT_TRUE(QVXLibraryPlist(folder, "Books.plist").addDeletedPaths({"/books/a"}));
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto plist = std::make_shared<QVXLibraryPlist>(folder, "Books.plist");
             return [plist] {
                 // A sidecar that cannot be read raises rather than be taken for empty.
                 try {
                     return plist->addDeletedPaths({"/books/c"});
                 } catch (const NSException&) {
                     return false;
                 }
             };
         },
         [](const std::string& folder) { return sweptPropertyList(QVXLibraryPlist(folder, "Books.plist").sidecarPath()); }},
        {"annotation sync state",
         [](const std::string& folder) {
             auto state = std::make_shared<AEAnnotationCloudSyncState>(folder + "/AnnotationSync.plist", nullptr);
             auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
             state->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "v1", NSDate(100), "book-a", 1);
             ASSERT_EQ(state->unsavedReason(), std::nullopt);
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto state = std::make_shared<AEAnnotationCloudSyncState>(folder + "/AnnotationSync.plist", nullptr);
             auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
             return [state, processor] {
                 state->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "v7", NSDate(200), "book-b", 1);
                 return !state->unsavedReason();
             };
         },
         [](const std::string& folder) { return sweptPropertyList(folder + "/AnnotationSync.plist"); }},
        // `annotations add`: an annotation added to a store that holds some (SQLite, added through the
        // store loader, which sets aside only a file SQLite calls damaged). A load that failed is tried
        // again by the next write, and a save that failed keeps its change for the next.
        {"annotation store",
         [](const std::string& folder) {
             auto provider = std::make_shared<AEAnnotationProvider>(sweptAnnotationStorePath(folder));
             NSError error;
             ASSERT_TRUE(provider->loadCoreData(&error)) << error.localizedDescription();
             auto context = provider->newManagedObjectContext();
             for (int i = 0; i < 20; ++i) addSweptAnnotation(context, "kept-" + std::to_string(i));
             ASSERT_TRUE(provider->saveManagedObjectContext(context, &error)) << error.localizedDescription();
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto provider = std::make_shared<AEAnnotationProvider>(sweptAnnotationStorePath(folder));
             auto context = std::make_shared<NSManagedObjectContextRef>();
             return [provider, context] {
                 if (!provider->loadCoreData()) return false;
                 if (!*context) {
                     *context = provider->newManagedObjectContext();
                     addSweptAnnotation(*context, "new");
                 }
                 return provider->saveManagedObjectContext(*context);
             };
         },
         [](const std::string& folder) {
             std::string text;
             // A store set aside as damaged is there under another name ("<file>.<n>.bak").
             for (const auto& name : NSFileManager::defaultManager()->contentsOfDirectoryAtPath_error(folder + "/annotations").value_or(
                      std::vector<std::string>{}))
                 if (name.find(".bak") != std::string::npos) text += "(set aside: " + name + ")\n";
             // Read as `annotations list` reads a store it cannot write, changing nothing in it.
             auto provider = std::make_shared<AEAnnotationProvider>(sweptAnnotationStorePath(folder));
             provider->localPersistentStoreLoader()->setReadOnly(true);
             NSError error;
             if (!provider->loadCoreData(&error)) return text + "(" + error.localizedDescription() + ")";
             NSFetchRequest request(kAEAnnotationEntityName);
             request.setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("annotationUuid", true)});
             const auto found = provider->newManagedObjectContext()->executeFetchRequest_error(request, &error);
             if (!found) return text + "(" + error.localizedDescription() + ")";
             for (const auto& annotation : *found)
                 text += annotation->valueForKey("annotationUuid").stringValue() + " " + annotation->valueForKey("annotationNote").stringValue() + "\n";
             return text;
         }},
        // The sidecar's container replaced beside the keys the book application keeps in the same
        // file: a file that could not be read is not written over without them.
        {"annotation sidecar",
         [](const std::string& folder) {
             ASSERT_TRUE(NSPropertyListSerialization::writePropertyList_toFile_format_error(
                 Value::dictionary({{"Other-Program", "kept"},
                                    {AEAnnotationSidecarProducer::defaultBookmarkContainerKey(),
                                     Value::dictionary({{AEAnnotationSidecarProducer::defaultBookmarkGenerationKey(), 1}})}}),
                 folder + "/notes.plist"));
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto producer = std::make_shared<AEAnnotationSidecarProducer>("notes.plist", folder);
             return [producer] {
                 Value::Dictionary container;
                 container.set(AEAnnotationSidecarProducer::defaultBookmarkGenerationKey(), Value(2));
                 return producer->appendData(container);
             };
         },
         [](const std::string& folder) { return sweptPropertyList(folder + "/notes.plist"); }},
        // An item cache's insert (SQLite), the cache opened for it and let go after it: an open cache
        // holds its file for itself (no other connection reads it meanwhile), and one that could not
        // open its file for a passing reason keeps it as it is and opens it again the next time.
        {"item cache",
         [](const std::string& folder) {
             auto cache = QVPersistentCache::initWithPath_maxSize(folder + "/items.cache", 0);
             ASSERT_TRUE(cache->insertData_forKey_mimeType(Value::Data(100, 7), "a", "text/plain"));
             ASSERT_TRUE(cache->insertData_forKey_mimeType(Value::Data(50, 9), "b", "text/plain"));
         },
         [](const std::string& folder) -> std::function<bool()> {
             const std::string path = folder + "/items.cache";
             return [path] {
                 auto cache = QVPersistentCache::initWithPath_maxSize(path, 0);
                 // A lookup lets a failed read through as the statement's exception: the write was not made.
                 try {
                     return cache->hasItemForKey("c") || cache->insertData_forKey_mimeType(Value::Data(30, 5), "c", "text/plain");
                 } catch (const NSException&) {
                     return false;
                 }
             };
         },
         [](const std::string& folder) { return sweptItemCache(folder + "/items.cache"); }},
        // A picture written to the picture cache: its file lands whole, or not at all and no temporary
        // is left; the other pictures' files stay.
        {"picture cache",
         [](const std::string& folder) {
             auto store = QVImageStore::make("Swept", folder);
             store->addImage_forKey(sweptPicture(), "a");
             store->diskCache()->waitForPendingWrites();
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto store = QVImageStore::make("Swept", folder);
             return [store] {
                 store->addImage_forKey(sweptPicture(), "c");
                 store->diskCache()->waitForPendingWrites();
                 return std::filesystem::exists(store->diskCache()->pathForKey("c"));
             };
         },
         [](const std::string& folder) { return sweptPictureFiles(folder); }},
    };
    for (const auto& sweepCase : cases) sweepFailedFileCalls(sweepCase);
}
