/*
 * Runs the defaults store against real plist files in a per-test directory, covering lookup,
 * conversion, saving, damaged or unreadable files and concurrent writes. The persistence tests
 * share one path: build a store, change it, call synchronize, then build another store on the same
 * path, so that what is checked came from disk and not from memory. One test goes through the
 * shared instance; the others construct their own. Where a file cannot be used, the tests
 * distinguish bad content, which is moved aside, from a failed open, which leaves the file alone.
 */
#include "Foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Support/FailingOpens.h"
#include "Support/HostileFiles.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TextOfFile.h"

namespace {

class NSUserDefaultsTest : public TemporaryDirectoryTest {
protected:
    // The shared instance outlives a test; dropping it keeps the next test from getting a store
    // bound to this test's directory.
    void TearDown() override { NSUserDefaults::resetStandardUserDefaults(); }
};

TEST_F(NSUserDefaultsTest, StoredValuesWinOverRegisteredDefaultsAndTypedReadsConvert) {
    auto defaults = std::make_shared<NSUserDefaults>(pathFor("prefs.plist"));
    defaults->registerDefaults(Value::Dictionary{{"HDSDPickerSelectedValue", 1}, {"name", "registered"}});
    EXPECT_EQ(defaults->integerForKey("HDSDPickerSelectedValue"), 1);
    // A stored 0 is a value, not an absence: it must hide the registered 1, and only removing the
    // key uncovers that 1 again.
    defaults->setInteger_forKey(0, "HDSDPickerSelectedValue");
    EXPECT_EQ(defaults->integerForKey("HDSDPickerSelectedValue"), 0);
    defaults->removeObjectForKey("HDSDPickerSelectedValue");
    EXPECT_EQ(defaults->integerForKey("HDSDPickerSelectedValue"), 1);

    defaults->setObject_forKey("42", "text");
    defaults->setBool_forKey(true, "flag");
    defaults->setObject_forKey(Value::data("\x01\x02", 2), "bytes");
    struct Case {
        const char* key;
        std::optional<std::string> string;
        int64_t integer;
        bool boolean;
        bool hasData;
    };
    // Text "42" reads as 42 and true, and a stored true reads as "1" and 1. Data converts to
    // neither text nor number, "registered" holds no number and gives 0 and false, and a missing
    // key differs from it only in having no string.
    const Case cases[] = {
        {"text", "42", 42, true, false},
        {"flag", "1", 1, true, false},
        {"bytes", std::nullopt, 0, false, true},
        {"name", "registered", 0, false, false},
        {"missing", std::nullopt, 0, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaults->stringForKey(c.key), c.string) << c.key;
        EXPECT_EQ(defaults->integerForKey(c.key), c.integer) << c.key;
        EXPECT_EQ(defaults->boolForKey(c.key), c.boolean) << c.key;
        EXPECT_EQ(defaults->dataForKey(c.key).has_value(), c.hasData) << c.key;
    }
    // Storing null acts as a removal; "text" has no registered default, so the lookup ends in
    // null.
    defaults->setObject_forKey(Value(), "text");
    EXPECT_TRUE(defaults->objectForKey("text").isNull());
    // An object that is no property list value is refused when it is set, not later when the store
    // is saved.
    EXPECT_THROW(defaults->setObject_forKey(Value(std::make_shared<NSObject>()), "object"), NSException);
}

TEST_F(NSUserDefaultsTest, ChangesSurviveARestartButRegisteredDefaultsAreNeverWritten) {
    {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->registerDefaults(Value::Dictionary{{"registered", true}});
        defaults->setObject_forKey(Value::array({"a", "b"}), "list");
        EXPECT_TRUE(defaults->synchronize());
    }
    // Stands in for a restart: the next call has to build its store from the file.
    NSUserDefaults::resetStandardUserDefaults();
    auto reread = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(reread->path(), pathFor("config/moviebrowser/UserDefaults.plist"));
    ASSERT_TRUE(reread->arrayForKey("list").has_value());
    EXPECT_EQ(reread->arrayForKey("list")->size(), 2u);
    EXPECT_TRUE(reread->objectForKey("registered").isNull());

    // Read without the store, the file shows exactly one key, "list", so the registered value did
    // not leak into it.
    auto onDisk = NSPropertyListSerialization::propertyListWithContentsOfFile(reread->path());
    ASSERT_TRUE(onDisk && onDisk->isDictionary());
    EXPECT_EQ(onDisk->count(), 1u);
}

// A second damaged file is kept beside the first copy, never over it.
TEST_F(NSUserDefaultsTest, ADamagedFileIsMovedAsideNotOverwritten) {
    const std::string path = pathFor("prefs.plist");
    for (const char* damage : {"<plist><dict><key>broken", "<plist><dict><key>broken again"}) {
        // The temporary stream closes at the end of this statement, so the damage is on disk
        // before the store opens it. In the second round it replaces the good file the first one
        // saved, and as ".corrupt" is taken, the copy goes to ".corrupt-1".
        std::ofstream(path) << damage;
        auto defaults = std::make_shared<NSUserDefaults>(path);
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
        defaults->setBool_forKey(true, "fresh");
        EXPECT_TRUE(defaults->synchronize());
    }
    EXPECT_EQ(textOfFile(path + ".corrupt"), "<plist><dict><key>broken");
    EXPECT_EQ(textOfFile(path + ".corrupt-1"), "<plist><dict><key>broken again");
    EXPECT_TRUE(std::make_shared<NSUserDefaults>(path)->boolForKey("fresh"));
}

// No descriptor left or an I/O error says nothing about the file: it stays where and as it is, nothing
// is saved over it while it cannot be read, and once it reads again the changes made meanwhile are
// saved beside what it holds (a failed first read does not stop every later save).
TEST_F(NSUserDefaultsTest, AFileThatCouldNotBeOpenedIsKeptAndTheChangesAreSavedOverItOnceItReads) {
    const std::string path = pathFor("prefs.plist");
    for (const int error : {EMFILE, EIO}) {
        SCOPED_TRACE(error);
        std::filesystem::remove(path);
        {
            auto defaults = std::make_shared<NSUserDefaults>(path);
            defaults->setObject_forKey("mine", "kept");
            defaults->setObject_forKey("old", "removed");
            ASSERT_TRUE(defaults->synchronize());
        }
        const std::string saved = textOfFile(path);
        // The lambda limits how long opens fail: the store it returns outlives the failure and is
        // the one that must recover below.
        auto defaults = [&] {
            FailingOpens failing(path, error, 1000);  // every open while it lives
            auto made = std::make_shared<NSUserDefaults>(path);
            EXPECT_EQ(failing.failed(), 1);
            EXPECT_TRUE(made->objectForKey("kept").isNull());
            made->setBool_forKey(true, "fresh");
            // This store never saw "removed", yet must remember the removal; otherwise merging
            // with the file would bring "old" back.
            made->removeObjectForKey("removed");
            EXPECT_FALSE(made->synchronize());
            EXPECT_GE(failing.failed(), 2);  // read again before saving
            return made;
        }();
        EXPECT_EQ(textOfFile(path), saved);
        EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
        EXPECT_TRUE(defaults->synchronize());
        auto reread = std::make_shared<NSUserDefaults>(path);
        EXPECT_EQ(reread->stringForKey("kept"), "mine");
        EXPECT_TRUE(reread->boolForKey("fresh"));
        EXPECT_TRUE(reread->objectForKey("removed").isNull());
    }
}

TEST_F(NSUserDefaultsTest, WhatIsNoRegularFileOrIsTooLargeIsMovedAsideAtOnceLikeADamagedFile) {
    const std::string path = pathFor("prefs.plist");
    for (const HostileFile kind : allHostileFiles()) {
        SCOPED_TRACE(nameOf(kind));
        // A copy left from the previous round would push this one to a numbered name, and the type
        // check below would look at the wrong entry.
        std::filesystem::remove_all(path + ".corrupt");
        placeHostileFile(kind, path);
        // symlink_status does not follow links, so a planted link is compared as a link and not as
        // its target.
        const auto planted = std::filesystem::symlink_status(path).type();
        std::shared_ptr<NSUserDefaults> defaults;
        // Opening a FIFO, for one, can block until another process joins in, so construction
        // itself must be shown to end.
        ASSERT_TRUE(endsWithoutWaiting(path, [&] { defaults = std::make_shared<NSUserDefaults>(path); }));
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
        EXPECT_EQ(std::filesystem::symlink_status(path + ".corrupt").type(), planted);
        defaults->setBool_forKey(true, "fresh");
        EXPECT_TRUE(defaults->synchronize());
        EXPECT_TRUE(std::make_shared<NSUserDefaults>(path)->boolForKey("fresh"));
    }
}

TEST_F(NSUserDefaultsTest, WritesFromManyThreadsAllReachTheFile) {
    const std::string path = pathFor("prefs.plist");
    {
        auto defaults = std::make_shared<NSUserDefaults>(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // Each thread writes 0 to 49 to its own key, so the last value is 49 whatever the
            // interleaving. Both captures are copies, as t changes while the threads run.
            threads.emplace_back([defaults, t] {
                for (int i = 0; i < 50; ++i) defaults->setInteger_forKey(i, "key" + std::to_string(t));
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_TRUE(defaults->synchronize());
    }
    auto reread = std::make_shared<NSUserDefaults>(path);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(reread->integerForKey("key" + std::to_string(t)), 49);
}

}  // namespace
