// The framework's stores kept in property-list files (the library list's deletions, the annotation
// sync's bookkeeping), their main write tried with every one of their file-system calls failing in
// turn: the entries already stored are never lost, the store says when its change was not saved, and
// its next write goes through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Annotations/AEAnnotationCloudSyncState.h"
#include "Foundation/NSException.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Storage/QVXLibraryPlist.h"
#include "Support/FileCallSweep.h"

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
    };
    for (const auto& sweepCase : cases) sweepFailedFileCalls(sweepCase);
}
