/*
 * Exercises the object store from end to end: contexts insert, change, delete and save movies, and
 * the results are read back through other contexts, coordinators or direct reads of the store
 * file. Most checks follow one path, which is to save through one context, open another and
 * compare, so that values come from the file and not from objects still in memory. Other tests
 * cover what surrounds that path: object IDs, save and merge notifications, store metadata, model
 * changes and files that are refused.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Platform/CoreData/StoreFixture.h"

using namespace store_tests;

namespace {
// An empty format sets no predicate, so the request matches every movie. The sort by title gives
// callers a fixed order to compare against.
NSFetchRequestRef moviesWhere(const std::string& format, const Value::Array& arguments = {}) {
    auto request = NSFetchRequest::fetchRequestWithEntityName("Movie");
    if (!format.empty()) request->setPredicate(NSPredicate::predicateWithFormat(format, arguments));
    request->setSortDescriptors({{"title", true}});
    return request;
}

// Keeps the order of the objects, so comparing the result also checks how the fetch sorted them.
std::vector<std::string> titles(const std::vector<NSManagedObjectRef>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(o->valueForKey("title").stringValue());
    return out;
}

// Counts a notification's posts and keeps the last user info.
struct SaveRecorder {
    // The recorder's own address is the observer key and is captured by the block, so a recorder
    // must stay where it was made. The sender narrows the posts counted to those of one context or
    // coordinator.
    SaveRecorder(const std::string& name, const NSObject* sender) : name_(name) {
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this, [this](const NSNotification& n) {
                ++count;
                last = n.userInfo();
            },
            name, sender);
    }
    // Without this the notification center would go on calling a block that points at a destroyed
    // recorder.
    ~SaveRecorder() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
    std::string name_;
    int count = 0;
    // Holds the latest post only, so tests read it before the next one replaces it.
    Value last;
};
}  // namespace

using ObjectStore = StoreTest;

// The inner block ends the first context before the second one opens, so the values compared below
// were read from the file.
TEST_F(ObjectStore, SavedObjectsComeBackFromTheFileWithEveryAttributeType) {
    {
        auto context = openContext();
        auto studio = context->insertNewObjectForEntityForName("Studio");
        studio->setValue_forKey("Lumen", "name");
        auto movie = insertMovie(context, "Heat", 1995, 8.3);
        movie->setValue_forKey(true, "watched");
        // A negative interval lies before the reference date of 1 January 2001, so dates on that
        // side are covered too.
        movie->setValue_forKey(NSDate::dateWithTimeIntervalSinceReferenceDate(-157766400), "released");
        // The bytes start with a zero and the length is passed explicitly: treating them as a C
        // string would lose them all.
        movie->setValue_forKey(Value::data("\x00\x01\x02", 3), "poster");
        movie->setValue_forKey(Value::dictionary({{"cut", "director's"}, {"minutes", 170}}), "extra");
        movie->setValue_forKey(studio, "studio");
        // An inserted object has a temporary ID until its first save replaces it with a permanent
        // one. The URI then ends in p1, as this is the first movie in a new store.
        EXPECT_TRUE(movie->objectID()->isTemporaryID());
        NSError error;
        ASSERT_TRUE(context->save(&error)) << error.localizedDescription();
        EXPECT_FALSE(movie->objectID()->isTemporaryID());
        EXPECT_TRUE(movie->objectID()->URIRepresentation().starts_with("x-coredata://"));
        EXPECT_TRUE(movie->objectID()->URIRepresentation().ends_with("/Movie/p1"));
        // Names the same link from the to-many side and saves again, this time with objects that
        // already have permanent IDs.
        studio->setValue_forKey(Value::array({movie}), "movies");
        ASSERT_TRUE(context->save(&error)) << error.localizedDescription();
    }
    auto context = openContext();
    NSError error;
    auto found = context->executeFetchRequest_error(*moviesWhere(""), &error);
    ASSERT_TRUE(found) << error.localizedDescription();
    ASSERT_EQ(found->size(), 1u);
    auto movie = found->front();
    // The order matters here: the fetch returns a fault, the first value read loads it, and the
    // second check sees it loaded.
    EXPECT_TRUE(movie->isFault());
    EXPECT_EQ(movie->valueForKey("title"), Value("Heat"));
    EXPECT_FALSE(movie->isFault());
    EXPECT_EQ(movie->valueForKey("year"), Value(1995));
    EXPECT_EQ(movie->valueForKey("rating"), Value(8.3));
    EXPECT_EQ(movie->valueForKey("watched"), Value(true));
    // Checks the kind as well as the value, so a flag that came back as the number 1 would be
    // caught.
    EXPECT_TRUE(movie->valueForKey("watched").isBool());
    EXPECT_EQ(movie->valueForKey("released"), Value(NSDate::dateWithTimeIntervalSinceReferenceDate(-157766400)));
    EXPECT_EQ(movie->valueForKey("poster"), Value::data("\x00\x01\x02", 3));
    EXPECT_EQ(movie->valueForKey("extra")["minutes"], Value(170));
    auto studio = movie->valueForKey("studio").asObject<NSManagedObject>();
    ASSERT_TRUE(studio);
    EXPECT_EQ(studio->valueForKey("name"), Value("Lumen"));
    EXPECT_EQ(studio->valueForKey("movies").count(), 1u);
    // Going from movie to studio and back must end at the same instance, not at a second copy of
    // the record.
    EXPECT_EQ(studio->valueForKey("movies").at(0).asObject<NSManagedObject>(), movie) << "one object per record in a context";
}

TEST_F(ObjectStore, ValuesOfAnotherKindAreSavedAsTheirAttributesType) {
    struct Case {
        const char* key;
        Value set, read;
    };
    // Text becomes a number where the attribute is one, a number becomes text or a flag, and true
    // becomes 1. An array has no form as a rating and reads back as null, and so does a title set
    // to null. Neither makes the save fail.
    const Case cases[] = {
        {"year", Value("2001"), Value(2001)},   {"rating", Value("7.5"), Value(7.5)}, {"title", Value(42), Value("42")},
        {"watched", Value(1), Value(true)},     {"year", Value(true), Value(1)},      {"rating", Value::array({1}), Value()},
        {"title", Value(), Value()},
    };
    for (const auto& c : cases) {
        {
            auto context = openContext();
            auto movie = context->insertNewObjectForEntityForName("Movie");
            movie->setValue_forKey(c.set, c.key);
            NSError error;
            ASSERT_TRUE(context->save(&error)) << error.localizedDescription();
        }
        // A second context reads the value, since the one that set it could still hold the value
        // in its old kind.
        auto context = openContext();
        auto found = context->executeFetchRequest_error(*NSFetchRequest::fetchRequestWithEntityName("Movie"), nullptr);
        ASSERT_TRUE(found && !found->empty());
        // Unsorted, objects come back in row order: the last one is this case's.
        EXPECT_EQ(found->back()->valueForKey(c.key), c.read) << c.key << " set to " << c.set.stringValue();
    }
}

TEST_F(ObjectStore, ObjectIDsRoundTripThroughTheirURIAndFaultsLoadOnFirstTouch) {
    auto context = openContext();
    auto movie = insertMovie(context, "Alien", 1979);
    ASSERT_TRUE(context->save(nullptr));
    const std::string uri = movie->objectID()->URIRepresentation();

    auto other = openContext();
    // The URI text is all that passes from one context to the other, and the ID built from it must
    // equal the one it came from.
    auto id = other->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->isEqual(Value(movie->objectID())));
    auto fault = other->objectWithID(id);
    ASSERT_TRUE(fault);
    EXPECT_TRUE(fault->isFault());
    // Asking twice for one ID gives the same object, even while it is still a fault.
    EXPECT_EQ(fault, other->objectWithID(id));
    EXPECT_EQ(fault->valueForKey("title"), Value("Alien"));
    EXPECT_FALSE(fault->isFault());

    // Each entry breaks the URI in its own way: no store and a key not of the p form, an unknown
    // store, another scheme, empty text, a key that is not a number, and an unknown entity. The
    // last two use the real store identifier, so that it is not the store part that gets them
    // refused.
    const std::vector<std::string> bad = {"x-coredata:///Movie/tABC", "x-coredata://nostore/Movie/p1", "http://x/Movie/p1", "",
                                          "x-coredata://" + id->storeIdentifier() + "/Movie/pzz",
                                          "x-coredata://" + id->storeIdentifier() + "/Nope/p1"};
    for (const auto& uri2 : bad)
        EXPECT_FALSE(other->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(uri2)) << uri2;

    context->deleteObject(movie);
    ASSERT_TRUE(context->save(nullptr));
    NSError error;
    auto third = openContext();
    // The URI is still well formed, but its row was deleted and saved, so asking for an existing
    // object has to fail.
    EXPECT_FALSE(third->existingObjectWithID_error(third->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(uri), &error));
}

TEST_F(ObjectStore, SaveIsOneTransactionAndReportsInsertedUpdatedAndDeleted) {
    auto context = openContext();
    auto keep = insertMovie(context, "Keep", 2000);
    auto change = insertMovie(context, "Change", 2001);
    auto drop = insertMovie(context, "Drop", 2002);
    ASSERT_TRUE(context->save(nullptr));
    EXPECT_FALSE(context->hasChanges());

    // Made after the first save, so its count starts from zero for the save under test.
    SaveRecorder saves(NSManagedObjectContextDidSaveNotification, context.get());
    change->setValue_forKey(2011, "year");
    context->deleteObject(drop);
    auto added = insertMovie(context, "Added", 2003);
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(change->isUpdated());
    EXPECT_TRUE(drop->isDeleted());
    ASSERT_TRUE(context->save(nullptr));
    ASSERT_EQ(saves.count, 1);
    // One movie was added, one changed and one dropped. Keep was not touched and must not swell
    // any of the three lists.
    EXPECT_EQ(saves.last[NSInsertedObjectsKey].count(), 1u);
    EXPECT_EQ(saves.last[NSUpdatedObjectsKey].count(), 1u);
    EXPECT_EQ(saves.last[NSDeletedObjectsKey].count(), 1u);
    EXPECT_EQ(saves.last[NSUpdatedObjectsKey].at(0).asObject<NSManagedObject>(), change);

    auto fresh = openContext();
    EXPECT_EQ(titles(*fresh->executeFetchRequest_error(*moviesWhere(""), nullptr)), (std::vector<std::string>{"Added", "Change", "Keep"}));
    EXPECT_EQ(fresh->countForFetchRequest_error(*moviesWhere("year == 2011"), nullptr), 1u);

    // Nothing to save succeeds without a notification.
    ASSERT_TRUE(context->save(nullptr));
    EXPECT_EQ(saves.count, 1);
    // An unknown entity name throws on insert, whereas an unknown entity in a fetch is reported
    // through the error.
    EXPECT_THROW(context->insertNewObjectForEntityForName("Nope"), NSException);
}

TEST_F(ObjectStore, FetchesSeeUnsavedChangesAndResetForgetsThem) {
    auto context = openContext();
    insertMovie(context, "Saved old", 1950);
    auto edited = insertMovie(context, "Saved edited", 1960);
    auto gone = insertMovie(context, "Saved gone", 1970);
    ASSERT_TRUE(context->save(nullptr));
    edited->setValue_forKey(2020, "year");
    context->deleteObject(gone);
    insertMovie(context, "New", 2021);

    // The file still has 1960 for the edited movie and no row for the new one, so both matches
    // come from changes that are not yet saved.
    EXPECT_EQ(titles(*context->executeFetchRequest_error(*moviesWhere("year > 2000"), nullptr)),
              (std::vector<std::string>{"New", "Saved edited"}));
    // Four movies were inserted and one has a pending deletion, which leaves three.
    EXPECT_EQ(context->countForFetchRequest_error(*moviesWhere(""), nullptr), 3u);
    auto limited = moviesWhere("");
    limited->setFetchLimit(1);
    limited->setFetchOffset(1);
    // With pending changes the titles run New, Saved edited, Saved old. Skipping one and taking
    // one gives Saved edited, so offset and limit have to apply after the unsaved changes are
    // merged in.
    EXPECT_EQ(titles(*context->executeFetchRequest_error(*limited, nullptr)), (std::vector<std::string>{"Saved edited"}));

    context->reset();
    EXPECT_FALSE(context->hasChanges());
    // After the reset the saved years count again: 1960 and 1970 are above 1955, 1950 is not, the
    // deleted movie is back and the unsaved one is gone.
    EXPECT_EQ(titles(*context->executeFetchRequest_error(*moviesWhere("year > 1955"), nullptr)),
              (std::vector<std::string>{"Saved edited", "Saved gone"}));
}

TEST_F(ObjectStore, TwoContextsOnOneStoreMergeEachOthersSavesKeepingTheirOwnChanges) {
    // Both contexts share this coordinator, so an object ID from the writer can be used directly
    // in the reader.
    auto coordinator = openCoordinator();
    auto writer = contextOn(coordinator);
    auto reader = contextOn(coordinator);
    auto movie = insertMovie(writer, "Ran", 1985, 8.0);
    auto doomed = insertMovie(writer, "Doomed", 1990);
    ASSERT_TRUE(writer->save(nullptr));

    auto mine = reader->objectWithID(movie->objectID());
    auto mineDoomed = reader->objectWithID(doomed->objectID());
    // Loads the fault before the change below, so the reader already holds the old title that the
    // merge has to replace.
    mine->willAccessValueForKey(std::nullopt);
    mine->setValue_forKey(9.5, "rating");  // the reader's own change

    // Registered after the reader's own edit, so that what it counts comes from the merge.
    SaveRecorder changes(NSManagedObjectContextObjectsDidChangeNotification, reader.get());
    movie->setValue_forKey("Ran (restored)", "title");
    movie->setValue_forKey(7.0, "rating");
    writer->deleteObject(doomed);
    insertMovie(writer, "Kagemusha", 1980);
    // The merge runs inside the writer's save, when the notification is posted. The test object
    // itself is the observer key, and the block refers to the local reader, so it is removed again
    // right after the save.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [&](const NSNotification& n) { reader->mergeChangesFromContextDidSaveNotification(n); },
        NSManagedObjectContextDidSaveNotification, writer.get());
    ASSERT_TRUE(writer->save(nullptr));
    NSNotificationCenter::defaultCenter()->removeObserver(this);

    EXPECT_EQ(mine->valueForKey("title"), Value("Ran (restored)"));
    EXPECT_EQ(mine->valueForKey("rating"), Value(9.5)) << "the context's own change wins over the merged one";
    EXPECT_TRUE(mineDoomed->isDeleted());
    // The whole merge is announced once: one movie inserted, Kagemusha, and one deleted, Doomed.
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(changes.last[NSInsertedObjectsKey].count(), 1u);
    EXPECT_EQ(changes.last[NSDeletedObjectsKey].count(), 1u);
    EXPECT_EQ(reader->countForFetchRequest_error(*moviesWhere(""), nullptr), 2u);
    ASSERT_TRUE(reader->save(nullptr));
    // The writer had saved 7.0. The reader's later save puts its own 9.5 over it, which a newly
    // opened context confirms.
    EXPECT_EQ(openContext()->executeFetchRequest_error(*moviesWhere("title BEGINSWITH 'Ran'"), nullptr)->front()->valueForKey("rating"),
              Value(9.5));
}

TEST_F(ObjectStore, MetadataAndGenerationsSurviveReopeningWithTheStoreUUID) {
    std::string uuid;
    {
        auto coordinator = openCoordinator();
        auto store = coordinator->persistentStores().front();
        uuid = store->identifier();
        Value metadata = coordinator->metadataForPersistentStore(store);
        EXPECT_EQ(metadata[NSStoreUUIDKey], Value(uuid));
        // A generation of 2 to the power 40 does not fit in 32 bits, so a narrower number anywhere
        // on the way to the file and back would show.
        metadata.set("BKDatabase-Metadata", Value::dictionary({{"generation", Value(uint64_t(1) << 40)}}));
        coordinator->setMetadata_forPersistentStore(metadata, store);
        auto context = contextOn(coordinator);
        insertMovie(context, "M", 1);
        ASSERT_TRUE(context->save(nullptr));
    }
    NSError error;
    // Reads the metadata from the path alone, with no model and no coordinator. The block above
    // has ended by then, so its coordinator variable no longer holds the store.
    auto read = NSPersistentStoreCoordinator::metadataForPersistentStoreOfType_URL_error(NSSQLiteStoreType, storePath(), &error);
    ASSERT_TRUE(read) << error.localizedDescription();
    EXPECT_EQ((*read)[NSStoreUUIDKey], Value(uuid));
    EXPECT_EQ((*read)["BKDatabase-Metadata"]["generation"].unsignedValue(), uint64_t(1) << 40);
    auto coordinator = openCoordinator();
    EXPECT_EQ(coordinator->persistentStores().front()->identifier(), uuid);
}

TEST_F(ObjectStore, StoresComeAndGoWithNotificationsAndRefuseForeignOrChangedModels) {
    // Built by hand so that the recorder is listening before the first store is added.
    auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(movieModel());
    SaveRecorder changes(NSPersistentStoreCoordinatorStoresDidChangeNotification, coordinator.get());
    NSError error;
    auto store = coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", storePath(), {}, &error);
    ASSERT_TRUE(store);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(changes.last[NSAddedPersistentStoresKey].count(), 1u);
    EXPECT_FALSE(coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", storePath(), {}, &error))
        << "the same file twice";
    EXPECT_TRUE(coordinator->removePersistentStore_error(store, &error));
    // One post for the add and one for the removal: the refused second add in between must not
    // have posted.
    EXPECT_EQ(changes.count, 2);
    EXPECT_TRUE(coordinator->persistentStores().empty());
    // The store was removed just above, so removing it again is an error.
    EXPECT_FALSE(coordinator->removePersistentStore_error(store, &error));

    // A model with a new attribute opens the file only when migration is allowed.
    auto grown = [] {
        // Takes Movie as it is and adds one attribute, while Studio is reused unchanged, so the
        // new attribute is the one difference from the model that made the file.
        auto base = movieModel();
        std::vector<NSEntityDescriptionRef> entities;
        auto attributes = base->entityNamed("Movie")->attributes();
        attributes.push_back(NSAttributeDescription::attribute("director", NSStringAttributeType));
        entities.push_back(std::make_shared<NSEntityDescription>("Movie", attributes, base->entityNamed("Movie")->relationships()));
        entities.push_back(base->entityNamed("Studio"));
        return std::make_shared<NSManagedObjectModel>(entities);
    };
    auto plain = std::make_shared<NSPersistentStoreCoordinator>(grown());
    // The file was made with the smaller model, and without the migration options the difference
    // is reported as an incompatible version.
    EXPECT_FALSE(plain->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", storePath(), {}, &error));
    EXPECT_EQ(error.code, NSPersistentStoreIncompatibleVersionHashError);
    auto migrating = std::make_shared<NSPersistentStoreCoordinator>(grown());
    EXPECT_TRUE(migrating->addPersistentStoreWithType_configuration_URL_options_error(
        NSSQLiteStoreType, "", storePath(),
        Value::dictionary({{NSMigratePersistentStoresAutomaticallyOption, true}, {NSInferMappingModelAutomaticallyOption, true}}), &error))
        << error.localizedDescription();

    // Names that could break out of an identifier are refused before any SQL runs.
    auto hostile = std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
        "Movie\"; DROP TABLE Movie; --", std::vector<NSAttributeDescription>{})});
    // A path of its own, so the refusal cannot come from the store file used above.
    EXPECT_FALSE(std::make_shared<NSPersistentStoreCoordinator>(hostile)->addPersistentStoreWithType_configuration_URL_options_error(
        NSSQLiteStoreType, "", pathFor("other.sqlite"), {}, &error));
}

TEST_F(ObjectStore, AFileThatIsNotAStoreIsRefusedAsCorruptAndLeftAsItWas) {
    {
        FILE* f = std::fopen(storePath().c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("this is not a database, just some text that fills the header and more of it ............", f);
        std::fclose(f);
    }
    auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(movieModel());
    NSError error;
    EXPECT_FALSE(coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", storePath(), {}, &error));
    EXPECT_EQ(error.code, NSFileReadCorruptFileError);
    // Reading metadata straight from the path must refuse the file as well, not just adding it to
    // a coordinator.
    EXPECT_FALSE(NSPersistentStoreCoordinator::metadataForPersistentStoreOfType_URL_error(NSSQLiteStoreType, storePath(), &error));

    // A file that is not there is reported as missing, and reading it makes no file.
    const std::string missing = pathFor("Missing.sqlite");
    EXPECT_FALSE(NSSQLiteStore::modelOfStoreAtPath(missing, &error));
    EXPECT_EQ(error.code, NSFileReadNoSuchFileError);
    EXPECT_NE(error.localizedDescription().find("no such file"), std::string::npos) << error.localizedDescription();
    EXPECT_FALSE(NSSQLiteStore::metadataAtPath(missing, &error));
    EXPECT_EQ(error.code, NSFileReadNoSuchFileError);
    // Opening an SQLite database normally creates a file that is not there, so this is checked
    // after both reads have been tried.
    EXPECT_FALSE(std::filesystem::exists(missing));
}
