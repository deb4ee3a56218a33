// Each store the platform keeps in files, its main write tried with every one of its file-system calls
// failing in turn (an I/O error, no descriptor left, a full disk): the entries already stored are never
// lost, the store says when its change was not saved, and its next write goes through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "CoreData/NSSQLiteStore.h"
#include "EventKit/EKEventStore.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSUserDefaults.h"
#include "StoreServices/StoreAccountStore.h"
#include "Support/FileCallSweep.h"

namespace {

constexpr double kSweepShowtime = 1781550000;  // 2026-06-15 19:00 UTC

std::shared_ptr<EKEvent> sweepEvent(const std::string& identifier, const std::string& title, double hours) {
    auto event = std::make_shared<EKEvent>();
    event->setEventIdentifier(identifier);
    event->setTitle(title);
    event->setStartDate(NSDate::dateWithTimeIntervalSince1970(kSweepShowtime + hours * 3600));
    event->setEndDate(NSDate::dateWithTimeIntervalSince1970(kSweepShowtime + hours * 3600 + 7200));
    return event;
}

// The object store of the cases below: notes with a text.
NSManagedObjectModelRef sweptNoteModel() {
    return std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
        "Note", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("text", NSStringAttributeType)})});
}

// A context on a coordinator to which the store at `path` is added, or null with the add's error.
NSManagedObjectContextRef sweptNotesContext(const std::string& path, const Value& options, NSError* error) {
    auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(sweptNoteModel());
    if (!coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", path, options, error)) return nullptr;
    auto context = std::make_shared<NSManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    return context;
}

class StoreFileCallSweep : public ::testing::Test {
protected:
    void SetUp() override { EKEventStore::setAccessGranted(true); }
    void TearDown() override { EKEventStore::setAccessGranted(std::nullopt); }
};

}  // namespace

TEST_F(StoreFileCallSweep, EveryStoreKeepsItsEntriesAndSaysWhenAChangeWasNotSaved) {
    const std::vector<FileCallSweepCase> cases = {
        {"key-value store and its lock",
         [](const std::string& folder) {
             auto store = NSUbiquitousKeyValueStore::storeWithDirectory(folder + "/alice");
             store->setObject_forKey(Value("kept"), "theme");
             store->setObject_forKey(Value(Value::Array{Value("m1"), Value("m2")}), "favorites");
             ASSERT_TRUE(store->synchronize());
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto store = NSUbiquitousKeyValueStore::storeWithDirectory(folder + "/alice");
             return [store] {
                 store->setObject_forKey(Value("new"), "lastOpened");
                 return store->synchronize();
             };
         },
         [](const std::string& folder) { return sweptPropertyList(folder + "/alice/" + NSUbiquitousKeyValueStore::kFileName); }},
        {"user defaults",
         [](const std::string& folder) {
             auto defaults = std::make_shared<NSUserDefaults>(folder + "/config/" + NSUserDefaults::kFileName);
             defaults->setObject_forKey(Value("kept"), "theme");
             defaults->setInteger_forKey(3, "launches");
             ASSERT_TRUE(defaults->synchronize());
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto defaults = std::make_shared<NSUserDefaults>(folder + "/config/" + NSUserDefaults::kFileName);
             return [defaults] {
                 defaults->setObject_forKey(Value("7"), "AcceptedAccount");
                 return defaults->synchronize();
             };
         },
         [](const std::string& folder) { return sweptPropertyList(folder + "/config/" + NSUserDefaults::kFileName); }},
        {"store account",
         [](const std::string& folder) {
             ASSERT_TRUE(StoreAccountStore(folder + "/" + StoreAccountStore::kFileName)
                             .setActiveAccount(StoreAccount{7, "alice", "secret", "http://127.0.0.1:1"}));
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto accounts = std::make_shared<StoreAccountStore>(folder + "/" + StoreAccountStore::kFileName);
             return [accounts] { return accounts->setActiveAccount(StoreAccount{8, "bob", "other", "http://127.0.0.1:1"}); };
         },
         [](const std::string& folder) { return sweptPropertyList(folder + "/" + StoreAccountStore::kFileName); }},
        {"calendar",
         [](const std::string& folder) {
             EKEventStore store(folder + "/" + EKEventStore::kDefaultFileName);
             ASSERT_TRUE(store.saveEvent_span_error(sweepEvent("showtime-1", "Copper Harbor", 0), EKSpanThisEvent));
             ASSERT_TRUE(store.saveEvent_span_error(sweepEvent("showtime-2", "Night Ferry", 24), EKSpanThisEvent));
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto store = std::make_shared<EKEventStore>(folder + "/" + EKEventStore::kDefaultFileName);
             return [store] { return store->saveEvent_span_error(sweepEvent("showtime-3", "Harbor Lights", 48), EKSpanThisEvent); };
         },
         [](const std::string& folder) {
             // Read as the program reads it, so that a file it cannot read shows as no events.
             EKEventStore store(folder + "/" + EKEventStore::kDefaultFileName);
             const auto predicate = store.predicateForEventsWithStartDate_endDate_calendars(
                 NSDate::dateWithTimeIntervalSince1970(kSweepShowtime - 86400), NSDate::dateWithTimeIntervalSince1970(kSweepShowtime + 5 * 86400), {});
             std::string text;
             for (const auto& event : store.eventsMatchingPredicate(*predicate)) text += event->eventIdentifier() + " " + event->title() + "\n";
             return text;
         }},
        // A save into the object store (SQLite): the store is added when the write first runs, and
        // added again by a later write when that failed; a save that failed keeps its change for the
        // next. A passing failure is never taken for a file that is no store.
        {"object store",
         [](const std::string& folder) {
             NSError error;
             auto context = sweptNotesContext(folder + "/Notes.sqlite", {}, &error);
             ASSERT_TRUE(context) << error.localizedDescription();
             // Rows enough for the table to span pages.
             for (int i = 0; i < 40; ++i)
                 context->insertNewObjectForEntityForName("Note")->setValue_forKey("kept " + std::to_string(i) + std::string(200, '.'), "text");
             ASSERT_TRUE(context->save(&error)) << error.localizedDescription();
         },
         [](const std::string& folder) -> std::function<bool()> {
             auto context = std::make_shared<NSManagedObjectContextRef>();
             auto added = std::make_shared<bool>(false);
             return [folder, context, added] {
                 NSError error;
                 if (!*context) *context = sweptNotesContext(folder + "/Notes.sqlite", {}, &error);
                 if (!*context) {
                     EXPECT_NE(error.code, NSFileReadCorruptFileError) << error.localizedDescription();
                     return false;
                 }
                 if (!*added) (*context)->insertNewObjectForEntityForName("Note")->setValue_forKey("new", "text");
                 *added = true;
                 const bool saved = (*context)->save(&error);
                 EXPECT_TRUE(saved || error.code != NSFileReadCorruptFileError) << error.localizedDescription();
                 return saved;
             };
         },
         [](const std::string& folder) {
             // Read as store-tool reads a store, changing nothing in it.
             NSError error;
             auto context = sweptNotesContext(folder + "/Notes.sqlite", Value::dictionary({{NSReadOnlyPersistentStoreOption, true}}), &error);
             if (!context) return "(" + error.localizedDescription() + ")";
             NSFetchRequest request("Note");
             request.setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("text", true)});
             const auto notes = context->executeFetchRequest_error(request, &error);
             if (!notes) return "(" + error.localizedDescription() + ")";
             std::string text;
             for (const auto& note : *notes) text += note->valueForKey("text").stringValue() + "\n";
             return text;
         }},
    };
    for (const auto& sweepCase : cases) sweepFailedFileCalls(sweepCase);
}
