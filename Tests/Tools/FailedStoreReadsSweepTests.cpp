// The stores' main reads, tried with each read of their files failing in turn (an I/O error): a read
// that failed is never taken for a store without rows or tables, nor for a damaged store, and what
// is done on what was read (the library's merge of a folder's books) is not done at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "CoreData/NSSQLiteStore.h"
#include "Library/LibraryStore.h"
#include "Support/FileCallSweep.h"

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

}  // namespace

TEST(FailedStoreReadsSweep, AFailedReadIsNeverAnEmptyOrDamagedStoreAndChangesNothing) {
    for (const auto& sweepCase : {libraryCase(), objectStoreCase()}) sweepFailedFileReads(sweepCase);
}
