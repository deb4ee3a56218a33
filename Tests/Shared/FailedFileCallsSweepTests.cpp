// The notification database's transaction tried with every one of its file-system calls failing in
// turn: the entries already stored are never lost, the commit says when it did not save, and the next
// transaction goes through.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Service/MovieNotificationDB.h"
#include "Support/FileCallSweep.h"

namespace {

std::shared_ptr<MovieNotificationDBEntry> sweptEntry(double checked) {
    auto entry = MovieNotificationDBEntry::initWithCoder(
        *NSKeyedUnarchiver::initForReadingWithData(NSKeyedArchiver::archivedDataWithRootObject(Value::dictionary({}))));
    entry->setLastCheckedTimestamp(checked);
    return entry;
}

}  // namespace

TEST(AppStoreFileCallSweep, TheNotificationDatabaseKeepsItsEntriesAndSaysWhenATransactionWasNotSaved) {
    sweepFailedFileCalls({
        "notification database",
        [](const std::string&) {
            MovieNotificationDB database;
            database.beginTransaction();
            database.setObject_forKeyedSubscript(sweptEntry(10), "101");
            database.setObject_forKeyedSubscript(sweptEntry(20), "102");
            ASSERT_TRUE(database.commitTransaction());
        },
        [](const std::string&) -> std::function<bool()> {
            auto database = std::make_shared<MovieNotificationDB>();
            return [database] {
                database->beginTransaction();
                database->setObject_forKeyedSubscript(sweptEntry(30), "106");
                return database->commitTransaction();
            };
        },
        [](const std::string&) {
            // Read as the service reads it (and not committed): a file it cannot read shows as no entries.
            MovieNotificationDB database;
            database.beginTransaction();
            std::string text;
            for (const auto& uid : database.allKeys())
                text += uid + " " + std::to_string(database.objectForKeyedSubscript(uid)->lastCheckedTimestamp()) + "\n";
            return text;
        },
    });
}
