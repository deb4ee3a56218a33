// The stores' main reads, tried with each read of their files failing in turn (an I/O error): a read
// that failed is never taken for a store without rows or tables, nor for a damaged store, and what
// is done on what was read (the library's merge of a folder's books, a cache's store of a key it
// found missing, a sync's set of changed books, a sidecar written from the annotations) is not done
// at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Annotations/AEAnnotationCloudSyncState.h"
#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/AEAnnotationSidecarProducer.h"
#include "Cache/QVAdminTable.h"
#include "Cache/QVPersistentCache.h"
#include "CloudSync/QVCloudSyncSerializer.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "CoreData/NSSQLiteStore.h"
#include "Database/QVDatabaseHandle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSUserDefaults.h"
#include "Library/LibraryStore.h"
#include "Source/Annotations/AnnotationTestSupport.h"
#include "Support/FileCallSweep.h"
#include "Utilities/NSData+Gzip.h"

namespace fs = std::filesystem;

namespace {

// The books a scan of the library folder finds: `count` of them.
std::vector<LibraryStore::Entry> sweptBooks(int count) {
    std::vector<LibraryStore::Entry> books;
    for (int i = 0; i < count; ++i)
        books.push_back({"book-" + std::to_string(i), "book-" + std::to_string(i) + ".epub", "Title " + std::to_string(i), "Author", ""});
    return books;
}

std::unique_ptr<LibraryStore> sweptLibrary(const std::string& folder, std::string* error) {
    fs::create_directories(folder + "/books");
    return LibraryStore::open(folder + "/books", folder + "/stores", error);
}

std::string libraryText(LibraryStore& store) {
    std::string error;
    const auto books = store.books(&error);
    if (!error.empty()) return "error: " + error;
    std::string text;
    for (const auto& book : books)
        text += book->valueForKey("identifier").stringValue() + " " + book->valueForKey("title").stringValue() + " " +
                std::to_string(book->valueForKey("position").integerValue()) + "\n";
    return text;
}

FileReadSweepCase libraryCase() {
    return {"the library store's books and removed books, read by a scan's merge",
            [](const std::string& folder) {
                std::string error;
                auto store = sweptLibrary(folder, &error);
                ASSERT_TRUE(store) << error;
                ASSERT_EQ(store->merge(sweptBooks(10), &error).value_or(0), 10u) << error;
                // The user deleted the first book: no scan brings it back.
                store->remove({store->books().front()});
                ASSERT_EQ(store->books().size(), 9u);
            },
            [](const std::string& folder) {
                std::string error;
                auto store = sweptLibrary(folder, &error);
                if (!store) return "error: " + error;
                // Two books more in the folder.
                const auto added = store->merge(sweptBooks(12), &error);
                if (!added) return "error: " + error;
                return std::to_string(*added) + " new\n" + libraryText(*store);
            },
            [](const std::string& folder) {
                std::string error;
                auto store = sweptLibrary(folder, &error);
                return store ? libraryText(*store) : "(no store: " + error + ")";
            }};
}

// A store of the object store as store-tool reads one: its model and metadata from the file, then,
// opened to read only, each entity's count and one entity's rows.
FileReadSweepCase objectStoreCase() {
    const auto path = [](const std::string& folder) { return folder + "/notes.sqlite"; };
    auto read = [path](const std::string& folder) -> std::string {
        NSError error;
        auto model = NSSQLiteStore::modelOfStoreAtPath(path(folder), &error);
        if (!model) return "error: " + error.localizedDescription();
        auto metadata = NSSQLiteStore::metadataAtPath(path(folder), &error);
        if (!metadata) return "error: " + error.localizedDescription();
        auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
        if (!coordinator->addPersistentStoreWithType_configuration_URL_options_error(
                NSSQLiteStoreType, "", path(folder), Value::dictionary({{NSReadOnlyPersistentStoreOption, true}}), &error))
            return "error: " + error.localizedDescription();
        auto context = std::make_shared<NSManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        std::string text = "UUID " + (*metadata)[NSStoreUUIDKey].stringValue() + "\n";
        for (const auto& entity : model->entities()) {
            const uint64_t count = context->countForFetchRequest_error(NSFetchRequest(entity->name()), &error);
            if (count == NSNotFound) return "error: " + error.localizedDescription();
            text += entity->name() + ": " + std::to_string(count) + " rows\n";
        }
        NSFetchRequest request("Note");
        request.setResultType(NSDictionaryResultType);
        request.setPropertiesToFetch(Value::Array{Value("title")});
        request.setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("title", true)});
        auto rows = context->executeFetchRequestResults_error(request, &error);
        if (!rows) return "error: " + error.localizedDescription();
        for (const auto& row : *rows) text += row["title"].stringValue() + "\n";
        return text;
    };
    return {"an object store's model, metadata, counts and rows, read as store-tool reads them",
            [path](const std::string& folder) {
                auto model = std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{
                    std::make_shared<NSEntityDescription>("Note", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute(
                                                                      "title", NSStringAttributeType)}),
                    std::make_shared<NSEntityDescription>("Tag", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute(
                                                                     "name", NSStringAttributeType)})});
                auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
                NSError error;
                ASSERT_TRUE(coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", path(folder),
                                                                                                    {}, &error))
                    << error.localizedDescription();
                auto context = std::make_shared<NSManagedObjectContext>();
                context->setPersistentStoreCoordinator(coordinator);
                for (int i = 0; i < 40; ++i) context->insertNewObjectForEntityForName("Note")->setValue_forKey("note " + std::to_string(i), "title");
                context->insertNewObjectForEntityForName("Tag")->setValue_forKey("kept", "name");
                ASSERT_TRUE(context->save(&error)) << error.localizedDescription();
                // The files as a program still at work (or killed) leaves them: the changes in the
                // log, which the next reader replays, and which SQLite could take for a shorter log
                // when one of its reads fails.
                for (const char* suffix : {"", "-wal"}) fs::copy_file(path(folder) + suffix, path(folder) + suffix + ".kept");
                context.reset();
                coordinator.reset();
                for (const char* suffix : {"", "-wal"}) fs::rename(path(folder) + suffix + ".kept", path(folder) + suffix);
            },
            read, read};
}


// What an item cache file holds, read with a handle of its own: the rows and the bookkeeping (but
// the date of the last open, which every open writes), or why it could not be read.
std::string itemCacheText(const std::string& path) {
    std::string text;
    if (std::filesystem::exists(path + ".corrupt")) text += "(a file set aside)\n";
    auto db = QVDatabaseHandle::initWithPath(path);
    if (!db) return text + "(no file)";
    try {
        for (const auto& row : db->arrayForQuery_arguments_rawRows("select key, resourceSize, length(resourceData) from items order by pk", {}, true))
            text += row.at(0).stringValue() + " " + std::to_string(row.at(1).integerValue()) + " " + std::to_string(row.at(2).integerValue()) + "\n";
        for (const auto& row : db->arrayForQuery_arguments_rawRows(
                 "select domain, key, intValue, stringValue from admin where key != 'lastAccessDate' order by pk", {}, true))
            text += row.at(0).stringValue() + "/" + row.at(1).stringValue() + " = " + std::to_string(row.at(2).integerValue()) +
                    row.at(3).stringValue() + "\n";
    } catch (const NSException& exception) {
        return text + "(unreadable: " + exception.reason() + ")";
    }
    return text;
}

// An item cache as the image cache uses one: its lookups, and a key stored only when it is missing.
FileReadSweepCase itemCacheCase() {
    const auto path = [](const std::string& folder) { return folder + "/items.cache"; };
    return {"an item cache's lookups, and the store of a key only when it is missing",
            [path](const std::string& folder) {
                auto cache = QVPersistentCache::initWithPath_maxSize(path(folder), 0);
                ASSERT_TRUE(cache->insertData_forKey_mimeType(Value::Data(100, 7), "a", "text/plain"));
                ASSERT_TRUE(cache->insertData_forKey_mimeType(Value::Data(50, 9), "b", "application/octet-stream"));
            },
            [path](const std::string& folder) -> std::string {
                auto cache = QVPersistentCache::initWithPath_maxSize(path(folder), 0);
                if (!cache->fileProblem().empty()) return "error: " + cache->fileProblem();
                try {
                    std::string text = "version " + std::to_string(cache->version()) + ", " + std::to_string(cache->cacheSize()) + " bytes\n";
                    for (const char* key : {"a", "b", "missing"}) {
                        const auto data = cache->dataForKey(key);
                        text += std::string(key) + ": " + (cache->hasItemForKey(key) ? "has, " : "none, ") +
                                (data && data->asData() ? std::to_string(data->asData()->size()) + " bytes, " : "no data, ") +
                                std::to_string(cache->resourceSizeForKey(key)) + "\n";
                    }
                    const auto metadata = cache->metadataForKey("b");
                    text += "metadata of b: " + (metadata ? metadata->get("mimeType")->stringValue() : std::string("none")) + "\n";
                    // A row is never stored twice: the key is stored only when the cache says it is missing.
                    if (!cache->hasItemForKey("a")) cache->insertData_forKey_mimeType(Value::Data(100, 8), "a", "text/plain");
                    return text;
                } catch (const NSException& exception) {
                    return "error: " + exception.reason();
                }
            },
            [path](const std::string& folder) { return itemCacheText(path(folder)); }};
}

// An item cache's bookkeeping table, read and then changed (a property is updated when its row is
// counted, inserted when not).
FileReadSweepCase adminTableCase() {
    const auto path = [](const std::string& folder) { return folder + "/admin.cache"; };
    return {"an item cache's bookkeeping, read and a property set on what was read",
            [path](const std::string& folder) {
                auto db = QVDatabaseHandle::initWithPath(path(folder));
                ASSERT_TRUE(db);
                QVAdminTable admin(db);
                admin.setDatabaseVersion(2);
                admin.setProperty_forKey_domain(Value(int64_t{1234}), "cacheSize", "statistics");
                admin.setProperty_forKey_domain(Value("kept"), "owner", std::nullopt);
            },
            [path](const std::string& folder) -> std::string {
                std::string error;
                auto db = QVDatabaseHandle::initWithPath(path(folder), &error);
                if (!db) return "error: " + error;
                try {
                    QVAdminTable admin(db);
                    std::string text = "version " + std::to_string(admin.databaseVersion()) + (admin.hasDatabaseVersion() ? " (stored)" : "") +
                                       ", total " + std::to_string(admin.numberValueForKey_domain("cacheSize", "statistics").integerValue()) +
                                       ", owner " + admin.stringValueForKey_domain("owner", std::nullopt).stringValue() + "\n";
                    admin.setProperty_forKey_domain(Value(int64_t{1300}), "cacheSize", "statistics");
                    return text;
                } catch (const NSException& exception) {
                    return "error: " + exception.reason();
                }
            },
            [path](const std::string& folder) -> std::string {
                auto db = QVDatabaseHandle::initWithPath(path(folder));
                if (!db) return "(no file)";
                std::string text;
                try {
                    for (const auto& row : db->arrayForQuery_arguments_rawRows("select domain, key, intValue, stringValue from admin order by pk", {}, true))
                        text += row.at(0).stringValue() + "/" + row.at(1).stringValue() + " = " + std::to_string(row.at(2).integerValue()) +
                                row.at(3).stringValue() + "\n";
                } catch (const NSException& exception) {
                    return "(unreadable: " + exception.reason() + ")";
                }
                return text;
            }};
}

std::string annotationStorePath(const std::string& folder) { return AEAnnotationProvider::storePathInDirectory(folder + "/store"); }

// Three books' highlights in an annotation store: "changed" edited after it was last sent, "same"
// not, "new" never sent (the sync's record beside the store knows only the first two).
void placeSweptAnnotations(const std::string& folder) {
    auto provider = std::make_shared<AEAnnotationProvider>(annotationStorePath(folder));
    ASSERT_TRUE(provider->loadCoreData());
    auto context = provider->newManagedObjectContext();
    annotation_tests::FixedClock clock(1700000000);
    const std::vector<std::tuple<std::string, std::string, double>> books = {
        {"changed", "4", 1700001000}, {"same", "3", 1700000500}, {"new", "3", 1700000200}};
    for (const auto& [asset, version, modified] : books) {
        clock.set(modified);
        auto annotation = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
            asset, kAEAnnotationCreatorIdenfitier_RodudI, "uuid-" + asset, context);
        annotation->setAnnotationType(AEAnnotationTypeHighlight);
        annotation->setAnnotationVersion(version);
        annotation->setAnnotationNote("note of " + asset);
    }
    ASSERT_TRUE(provider->saveManagedObjectContext(context));
    AEAnnotationCloudSyncState state(folder + "/AnnotationSync.plist", provider);
    auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(nullptr);
    state.processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "7", NSDate::dateWithTimeIntervalSince1970(1700000900),
                                                                         "changed", 1);
    state.processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "7", NSDate::dateWithTimeIntervalSince1970(1700000900),
                                                                         "same", 1);
    ASSERT_FALSE(state.unsavedReason());
}

std::string annotationStoreText(const std::string& folder) {
    auto provider = std::make_shared<AEAnnotationProvider>(annotationStorePath(folder));
    NSError error;
    if (!provider->loadCoreData(&error)) return "(unreadable: " + error.localizedDescription() + ")";
    std::string text;
    std::string readError;
    for (const auto& annotation : AEAnnotation::annotationsForPredicate_inManagedObjectContext(std::nullopt, provider->newManagedObjectContext(), &readError))
        text += annotation->annotationAssetID().value_or("") + " " + annotation->annotationNote().value_or("") + "\n";
    if (!readError.empty()) return "(unreadable: " + readError + ")";
    return text + "sync state: " + sweptPropertyList(folder + "/AnnotationSync.plist") + "\n";
}

// A read of the annotation store placed above, opened again: `read` on the store.
FileReadSweepCase annotationCase(std::string name,
                                 const std::function<std::string(const std::shared_ptr<AEAnnotationProvider>&, const std::string&)>& read,
                                 std::function<std::string(const std::string&)> stored = annotationStoreText) {
    return {std::move(name), placeSweptAnnotations,
            [read](const std::string& folder) {
                auto provider = std::make_shared<AEAnnotationProvider>(annotationStorePath(folder));
                NSError error;
                if (!provider->loadCoreData(&error)) return "error: " + error.localizedDescription();
                return read(provider, folder);
            },
            std::move(stored)};
}

// The queries a sync and a sidecar start from: the newest change and version of each book's
// annotations, and the newest change of all.
FileReadSweepCase annotationQueriesCase() {
    return annotationCase("the newest changes and versions of an annotation store's books",
        [](const std::shared_ptr<AEAnnotationProvider>& provider, const std::string&) -> std::string {
            auto context = provider->newManagedObjectContext();
            std::string readError;
            const auto dates = AEAnnotation::maxModificationDateForAssetsWithPredicate_inManagedObjectContext(std::nullopt, context, &readError);
            if (!dates) return "error: " + readError;
            const auto versions = AEAnnotation::maxAnnotationVersionForAssetsWithPredicate_inManagedObjectContext(std::nullopt, context, &readError);
            if (!versions) return "error: " + readError;
            const auto newest = provider->currentMaxModificationDate(&readError);
            if (!readError.empty()) return "error: " + readError;
            std::string text = "newest of all: " + (newest ? std::to_string(newest->timeIntervalSince1970()) : std::string("none")) + "\n";
            for (const auto& [asset, date] : *dates) text += asset + " changed " + std::to_string(date.timeIntervalSince1970()) + "\n";
            for (const auto& [asset, row] : *versions) text += asset + " version " + row[kAEAnnotationAnnotationVersionKey].stringValue() + "\n";
            return text;
        });
}

// What a sync's set transaction sends: the keys of the books changed since they were last sent,
// each with its annotations.
FileReadSweepCase annotationSyncCase() {
    return annotationCase("the books an annotation sync sends, and their annotations",
        [](const std::shared_ptr<AEAnnotationProvider>& provider, const std::string& folder) -> std::string {
            // The sync's own record is read from a copy outside the folder: a record that could not be
            // read starts the bookkeeping afresh, by design, and its reads are not the store's.
            const std::string copy = folder + ".sync-state.plist";
            std::filesystem::copy_file(folder + "/AnnotationSync.plist", copy, std::filesystem::copy_options::overwrite_existing);
            auto state = std::make_shared<AEAnnotationCloudSyncState>(copy, provider);
            std::filesystem::remove(copy);
            auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
            processor->setAnnotationProvider(provider);
            auto transaction = QVCloudSyncTransaction::initWithType_domain_URL_keys(
                QVCloudSyncTransactionTypeSet, "com.kestrum.annotations", NSURL::URLWithString("http://127.0.0.1:9/sync/set"), std::nullopt);
            transaction->setProcessor(processor);
            const auto payload = QVCloudSyncSerializer(transaction).payload();
            if (auto failure = processor->localReadFailureForTransaction(transaction)) return "error: " + *failure;
            if (!payload) return "nothing to send\n";
            const auto body = NSPropertyListSerialization::propertyListWithData_options_format_error(*payload);
            if (!body) return "(payload unreadable)";
            std::string text;
            for (const auto& node : *(*body)["keys"].asArray()) {
                text += node["key"].stringValue() + " since " + node["since-version"].stringValue();
                const auto* deflated = node["value"].asData();
                const auto value = deflated ? NSData_Gzip::gzipInflate(*deflated) : std::nullopt;
                const auto record = value ? NSPropertyListSerialization::propertyListWithData_options_format_error(*value) : std::nullopt;
                text += record ? ": " + NSString::stringWithFormat("%@", *record) + "\n" : ": (no value)\n";
            }
            return text;
        });
}

// The server's copy of a book merged into the store, as a sync's answer is: a newer note of an
// annotation the store holds, and one it does not. A read of the store's own that failed must not
// take every entry for a new one (each would be stored twice).
FileReadSweepCase annotationMergeCase() {
    return annotationCase("the server's copy of a book merged into an annotation store",
        [](const std::shared_ptr<AEAnnotationProvider>& provider, const std::string&) -> std::string {
            const Value::Array incoming = {
                Value::Dictionary{{"annotationUuid", "uuid-changed"}, {"annotationAssetID", "changed"},
                                  {"annotationModificationDate", 1700002000}, {"annotationNote", "the server's note"},
                                  {"annotationType", 2}, {"annotationCreatorIdentifier", kAEAnnotationCreatorIdenfitier_RodudI}},
                Value::Dictionary{{"annotationUuid", "uuid-from-server"}, {"annotationAssetID", "changed"},
                                  {"annotationModificationDate", 1700002000}, {"annotationNote", "made elsewhere"},
                                  {"annotationType", 2}, {"annotationCreatorIdentifier", kAEAnnotationCreatorIdenfitier_RodudI}},
            };
            auto context = provider->newManagedObjectContext();
            std::string readError;
            AEAnnotation::mergeServerAnnotations_forAssetID_types_intoMoc(incoming, "changed", AEAnnotation::userAnnotationTypeValues(),
                                                                          context, &readError);
            if (!readError.empty()) return "error: " + readError;
            if (NSError error; !provider->saveManagedObjectContext(context, &error)) return "error: " + error.localizedDescription();
            return "merged\n";
        });
}

// A sidecar of the user's annotations written from the store.
FileReadSweepCase annotationSidecarCase() {
    return annotationCase("a sidecar of an annotation store's annotations",
        [](const std::shared_ptr<AEAnnotationProvider>& provider, const std::string& folder) -> std::string {
            AEAnnotationSidecarProducer producer("notes.sidecar", folder);
            // Written whatever the last rewrite was, as an export writes it.
            NSUserDefaults::standardUserDefaults()->removeObjectForKey(producer.generationCacheKey());
            producer.rewriteWithAnnotationProvider_completionBlock(provider, nullptr);
            if (const auto& failure = producer.writeFailure()) return "error: " + *failure;
            return "written\n";
        },
        [](const std::string& folder) { return annotationStoreText(folder) + "sidecar: " + sweptPropertyList(folder + "/notes.sidecar"); });
}

}  // namespace

TEST(FailedStoreReadsSweep, AFailedReadIsNeverAnEmptyOrDamagedStoreAndChangesNothing) {
    for (const auto& sweepCase : {libraryCase(), objectStoreCase()}) sweepFailedFileReads(sweepCase);
}

TEST(FailedStoreReadsSweep, AnItemCacheNeverTakesAFailedReadForAMissingKeyOrADamagedFile) {
    for (const auto& sweepCase : {itemCacheCase(), adminTableCase()}) sweepFailedFileReads(sweepCase);
}

TEST(FailedStoreReadsSweep, AnAnnotationSyncOrSidecarNeverTakesAFailedFetchForBooksWithoutAnnotations) {
    for (const auto& sweepCase : {annotationQueriesCase(), annotationSyncCase(), annotationMergeCase(), annotationSidecarCase()})
        sweepFailedFileReads(sweepCase);
}
