/*
 * Exercises the movie notification database through its file: what a commit writes, what a later
 * begin reads back, and what happens when the file is damaged, of the wrong type, not writable or
 * impossible to open. The fixture holds one database in a temporary directory, and the tests often
 * open a second one on the same path to see what was saved rather than what is in memory. A begin
 * reads the file and replaces the entries held, changes stay in memory, and a commit writes them
 * out. Hand-made archives take the place of the file between transactions to feed the reader input
 * that the entry class would not write itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSPathUtilities.h"
#include "Service/MovieNotificationDB.h"
#include "Support/FailingOpens.h"
#include "Support/HostileFiles.h"
#include "Support/TemporaryDirectory.h"

namespace {

// An entry as an older or a foreign writer might have archived it: only the keys given, of any kind.
class HandWrittenEntry : public NSObject, public NSCoding {
public:
    // The class name defaults to that of a real entry, so the unarchiver builds a database entry
    // out of these keys; another name gives an object that the database must refuse.
    explicit HandWrittenEntry(Value keys, std::string className = MovieNotificationDBEntry::kClassName)
        : keys_(std::move(keys)), className_(std::move(className)) {}
    // Each value keeps its own kind in the archive, because the typed encode call is chosen by the
    // value and not by the key. A flag given as "yes" is therefore archived as a string object,
    // which the entry's own encoder would have no cause to do.
    void encodeWithCoder(NSCoder& coder) const override {
        for (const auto& [key, value] : *keys_.asDictionary()) {
            if (value.isBool()) coder.encodeBool_forKey(value.boolValue(), key);
            else if (value.isReal()) coder.encodeDouble_forKey(value.doubleValue(), key);
            else if (value.isInteger()) coder.encodeInt64_forKey(value.integerValue(), key);
            else coder.encodeObject_forKey(value, key);
        }
    }
    std::string classNameForCoder() const override { return className_; }

private:
    Value keys_;
    std::string className_;
};

// Reads in binary so that the bytes can be compared exactly. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts the value under the key the database reads its entries from, so only the value itself can
// be at fault. The encoding has to be finished before the data is taken.
Value::Data archiveWith(const Value& notificationData) {
    NSKeyedArchiver archiver;
    archiver.setOutputFormat(NSPropertyListXMLFormat_v1_0);
    archiver.encodeObject_forKey(notificationData, MovieNotificationDB::kNotificationDataKey);
    archiver.finishEncoding();
    return archiver.encodedData();
}

// Returns full paths, which callers can remove or read directly, in whatever order the directory
// gives them.
std::vector<std::string> keptAside(const std::string& documents) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(documents))
        if (entry.path().filename().string().starts_with("MovieNotificationDB.plist.unreadable-"))
            names.push_back(entry.path());
    return names;
}

class NotificationDatabase : public ::testing::Test {
protected:
    // Since init() gives no entry, one is decoded from an archive that has none of the entry's
    // keys. Flags absent from an archive read as set, so all three are written here, as is the
    // timestamp.
    std::shared_ptr<MovieNotificationDBEntry> entry(bool pre, bool brivo, bool theaters, double checked) {
        auto e = MovieNotificationDBEntry::initWithCoder(*NSKeyedUnarchiver::initForReadingWithData(
            NSKeyedArchiver::archivedDataWithRootObject(Value::dictionary({}))));
        e->setPreOrderNotified(pre);
        e->setOnBrivoNotified(brivo);
        e->setInTheatersNotified(theaters);
        e->setLastCheckedTimestamp(checked);
        return e;
    }
    // Declared before the database, so the directory is there when the database is built and goes
    // only after it.
    TemporaryDirectory directory_;
    MovieNotificationDB database_;
};

}  // namespace

TEST_F(NotificationDatabase, FirstStartCreatesAnEmptyFileAndCommitsAnEmptyDictionary) {
    const std::string path = database_.dataFilePath();
    EXPECT_EQ(path, NSApplicationDirectories::documents() + "/MovieNotificationDB.plist");
    EXPECT_TRUE(std::filesystem::exists(path));
    // Zero bytes is the state before the first commit. It must count as an empty database,
    // although it is no archive.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(database_.inTransaction());
    EXPECT_TRUE(database_.beginTransaction());
    EXPECT_TRUE(database_.inTransaction());
    EXPECT_EQ(database_.count(), 0u);
    EXPECT_TRUE(database_.commitTransaction());
    EXPECT_FALSE(database_.inTransaction());
    EXPECT_TRUE(readAll(path).starts_with("<?xml"));
    auto unarchiver = NSKeyedUnarchiver::initForReadingWithData(*NSData::dataWithContentsOfFile(path));
    ASSERT_TRUE(unarchiver);
    // The key is present with an empty dictionary under it; a commit without entries does not
    // leave the key out.
    EXPECT_EQ(unarchiver->decodeObjectForKey(MovieNotificationDB::kNotificationDataKey), Value(ValueDictionary{}));
}

TEST_F(NotificationDatabase, EntriesRoundTripAndSortByTheirLastCheck) {
    EXPECT_FALSE(MovieNotificationDBEntry::init());
    database_.beginTransaction();
    // The times 30, 10 and 20 go in under b, a and c, so the order by last check (a, c, b) differs
    // from both the order of insertion and the order of the keys.
    database_.setObject_forKeyedSubscript(entry(true, false, false, 30), "b");
    database_.setObject_forKeyedSubscript(entry(false, false, true, 10), "a");
    database_.setObject_forKeyedSubscript(entry(false, false, false, 20), "c");
    database_.setObject_forKeyedSubscript(entry(false, false, false, 20), "");  // ignored
    database_.setObject_forKeyedSubscript(nullptr, "c");                           // removes
    database_.setObject_forKeyedSubscript(entry(false, false, false, 20), "c");
    database_.setObject_forKeyedSubscript(entry(false, false, false, 20), "d");
    // A key that has no entry is passed over, and "d" still goes.
    database_.removeObjectForKeys({"d", "unknown"});
    ASSERT_TRUE(database_.commitTransaction());
    database_.objectForKeyedSubscript("b")->markAsPreOrderNotified();  // after the commit: kept in memory only

    // A second database on the same path sees only what the commit wrote, so b's later change in
    // memory cannot hide a fault in the file.
    MovieNotificationDB reader;
    reader.beginTransaction();
    EXPECT_EQ(reader.allKeys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(reader.keysSortedByLeastRecentlyCheckedTimestamp(), (std::vector<std::string>{"a", "c", "b"}));
    auto a = reader.objectForKeyedSubscript("a");
    EXPECT_TRUE(a->inTheatersNotified());
    EXPECT_FALSE(a->preOrderNotified());
    EXPECT_EQ(a->lastCheckedTimestamp(), 10);
    EXPECT_FALSE(reader.objectForKeyedSubscript(""));

    // Being available implies that the pre-order stage is over: this one call sets both flags,
    // though a was saved with the pre-order flag clear.
    a->markAsOnBrivoNotified();
    EXPECT_TRUE(a->preOrderNotified() && a->onBrivoNotified());
    // A second begin drops what was not committed.
    reader.beginTransaction();
    EXPECT_FALSE(reader.objectForKeyedSubscript("a")->onBrivoNotified());
}

TEST_F(NotificationDatabase, MissingKeysReadAsAnnouncedAndNeverChecked) {
    // Only the pre-order flag is archived, and as false. The other two flags are absent and read
    // as true, which keeps an entry of unknown state from causing a late notice; the absent time
    // reads as 0, the earliest place in the checking order.
    const Value::Data archive = archiveWith(Value::dictionary(
        {{"old", Value(std::make_shared<HandWrittenEntry>(Value::dictionary({{"PreOrderNotified", false}})))}}));
    ASSERT_TRUE(NSData::writeToFile_atomically(archive, database_.dataFilePath(), true));
    database_.beginTransaction();
    auto old = database_.objectForKeyedSubscript("old");
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->preOrderNotified());
    EXPECT_TRUE(old->onBrivoNotified());
    EXPECT_TRUE(old->inTheatersNotified());
    EXPECT_EQ(old->lastCheckedTimestamp(), 0);
}

TEST_F(NotificationDatabase, HostileFilesGiveAnEmptyDatabaseAndAreKeptAside) {
    auto entryWith = [](Value keys, std::string className = MovieNotificationDBEntry::kClassName) {
        return Value(std::make_shared<HandWrittenEntry>(std::move(keys), std::move(className)));
    };
    const auto asText = [](const Value::Data& data) { return std::string(data.begin(), data.end()); };
    // The damage moves inward from case to case: the bytes, the archive, the container, the class
    // of an entry, then the kind of a single field. Even one bad field sets the whole file aside;
    // the entry is not merely skipped.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not a property list", "garbage \x01\x02"},
        {"a property list but no archive", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"no dictionary of entries", asText(archiveWith(Value("entries")))},
        {"a value of another class", asText(archiveWith(Value::dictionary({{"m", entryWith(Value::dictionary({}), "Movie")}})))},
        {"a plain value for an entry", asText(archiveWith(Value::dictionary({{"m", 5}})))},
        {"a date inside", asText(archiveWith(Value::dictionary({{"m", NSDate(5)}})))},
        {"a flag of the wrong kind", asText(archiveWith(Value::dictionary({{"m", entryWith(Value::dictionary({{"OnBrivoNotified", "yes"}}))}})))},
        {"a time of the wrong kind", asText(archiveWith(Value::dictionary({{"m", entryWith(Value::dictionary({{"LastCheckedTimestamp", true}}))}})))},
    };
    // Once this returns, the file exists and with it the documents directory, which keptAside
    // iterates over; a directory iterator throws when its directory is missing.
    database_.dataFilePath();
    const std::string documents = NSApplicationDirectories::documents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, so that a count of one belongs to this case alone.
        for (const auto& name : keptAside(documents)) std::filesystem::remove(name);
        ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view(c.bytes), database_.dataFilePath(), true));
        database_.beginTransaction();
        EXPECT_EQ(database_.count(), 0u);
        const auto aside = keptAside(documents);
        ASSERT_EQ(aside.size(), 1u);
        // The file set aside holds the same bytes as before, so nothing in it is lost.
        EXPECT_EQ(readAll(aside[0]), c.bytes);
        EXPECT_TRUE(database_.commitTransaction());
        MovieNotificationDB reader;
        reader.beginTransaction();
        EXPECT_EQ(keptAside(documents).size(), 1u);  // the fresh file reads
    }
}

TEST_F(NotificationDatabase, WhatIsNoRegularFileOrIsTooLargeIsKeptAsideAtOnceLikeADamagedFile) {
    const std::string path = database_.dataFilePath();
    const std::string documents = NSApplicationDirectories::documents();
    for (const HostileFile kind : allHostileFiles()) {
        SCOPED_TRACE(nameOf(kind));
        // Removes recursively, as what was set aside need not be a plain file.
        for (const auto& name : keptAside(documents)) std::filesystem::remove_all(name);
        placeHostileFile(kind, path);
        // The status is taken without following links, so a link is recorded as a link and not as
        // its target.
        const auto planted = std::filesystem::symlink_status(path).type();
        // Opening some kinds of file, a pipe for one, can block until another process takes part,
        // so the begin has to return without such help.
        ASSERT_TRUE(endsWithoutWaiting(path, [&] { database_.beginTransaction(); }));
        EXPECT_EQ(database_.count(), 0u);
        const auto aside = keptAside(documents);
        ASSERT_EQ(aside.size(), 1u);
        // The same type under the new name shows that the thing itself was moved, not read and
        // copied.
        EXPECT_EQ(std::filesystem::symlink_status(aside[0]).type(), planted);
        database_.setObject_forKeyedSubscript(entry(true, false, false, 1), "m");
        EXPECT_TRUE(database_.commitTransaction());
        MovieNotificationDB reader;
        reader.beginTransaction();
        EXPECT_EQ(reader.count(), 1u);
    }
}

TEST_F(NotificationDatabase, AFailedCommitAnswersFalseAndKeepsTheDataForTheNext) {
    const std::string path = database_.dataFilePath();
    database_.beginTransaction();
    database_.setObject_forKeyedSubscript(entry(true, false, false, 1), "m");
    std::filesystem::remove(path);
    // A directory at the path cannot be replaced by a file, which makes the commit fail whatever
    // the user's permissions are.
    std::filesystem::create_directory(path);  // nothing can be written there now
    EXPECT_FALSE(database_.commitTransaction());
    // The failure still ends the transaction, but the entries stay in memory.
    EXPECT_FALSE(database_.inTransaction());
    EXPECT_TRUE(database_.objectForKeyedSubscript("m"));
    std::filesystem::remove(path);
    // No begin comes before this commit: it would read the file again and drop the entry that is
    // still waiting to be saved.
    EXPECT_TRUE(database_.commitTransaction());
    MovieNotificationDB reader;
    reader.beginTransaction();
    EXPECT_TRUE(reader.objectForKeyedSubscript("m"));
}

// No descriptor left or an I/O error says nothing of the file: it stays where and as it is, and the
// transaction built without its entries writes nothing; the next one reads it again.
TEST_F(NotificationDatabase, AFileThatCouldNotBeOpenedIsKeptAsItIsAndNotWrittenOver) {
    const std::string path = database_.dataFilePath();
    const std::string documents = NSApplicationDirectories::documents();
    database_.beginTransaction();
    database_.setObject_forKeyedSubscript(entry(true, false, false, 1), "kept");
    ASSERT_TRUE(database_.commitTransaction());
    // The exact bytes are kept, so that even a rewrite with equal entries would have a chance to
    // show.
    const std::string saved = readAll(path);
    for (const int error : {EMFILE, EIO}) {
        SCOPED_TRACE(error);
        {
            FailingOpens failing(path, error, 2);  // the exclusive make of a missing file, then the read
            // The begin answers true even though the read failed; the refusal comes at the commit.
            // Were it to write, "new" would replace "kept" in the file.
            EXPECT_TRUE(database_.beginTransaction());
            EXPECT_EQ(failing.failed(), 2);
            EXPECT_EQ(database_.count(), 0u);
            database_.setObject_forKeyedSubscript(entry(false, false, false, 2), "new");
            EXPECT_FALSE(database_.commitTransaction());
            EXPECT_FALSE(database_.inTransaction());
        }
        // Read after the block has ended, because the failing opens concern this same path.
        EXPECT_EQ(readAll(path), saved);
        EXPECT_TRUE(keptAside(documents).empty());
        database_.beginTransaction();
        // "new" belonged to the refused transaction and is gone, while "kept" comes back from the
        // untouched file.
        EXPECT_EQ(database_.allKeys(), std::vector<std::string>{"kept"});
        EXPECT_TRUE(database_.commitTransaction());
    }
}
