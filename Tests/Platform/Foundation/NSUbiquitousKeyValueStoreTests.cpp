#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSUbiquitySettings.h"
#include "Support/HostileFiles.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"

namespace {

// What one store's external-change notifications brought. The posts live in a block the callback
// shares, because a store's watcher may still be delivering one on its own thread while the recorder
// goes out of scope (removing an observer does not wait for a delivery under way).
class ChangeRecorder {
public:
    struct Post {
        int64_t reason = -1;
        std::vector<std::string> keys;
        bool onMainThread = false;
    };

    explicit ChangeRecorder(const std::shared_ptr<NSUbiquitousKeyValueStore>& store) {
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this,
            [state = state_](const NSNotification& notification) {
                Post post;
                post.reason = notification.userInfo()[NSUbiquitousKeyValueStoreChangeReasonKey].integerValue();
                const Value& keys = notification.userInfo()[NSUbiquitousKeyValueStoreChangedKeysKey];
                for (size_t i = 0; i < keys.count(); ++i) post.keys.push_back(keys.at(i).stringValue());
                post.onMainThread = NSThread::isMainThread();
                std::lock_guard lock(state->mutex);
                state->posts.push_back(std::move(post));
            },
            NSUbiquitousKeyValueStoreDidChangeExternallyNotification, store.get());
    }
    ~ChangeRecorder() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
    ChangeRecorder(const ChangeRecorder&) = delete;
    ChangeRecorder& operator=(const ChangeRecorder&) = delete;

    std::vector<Post> posts() const {
        std::lock_guard lock(state_->mutex);
        return state_->posts;
    }
    size_t count() const { return posts().size(); }

private:
    struct State {
        std::mutex mutex;
        std::vector<Post> posts;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

Value fileContents(const std::string& folder) {
    auto plist = NSPropertyListSerialization::propertyListWithContentsOfFile(folder + "/" +
                                                                              NSUbiquitousKeyValueStore::kFileName);
    return plist ? *plist : Value();
}

constexpr double kWait = 5;

}  // namespace

// Two stores over one folder are two devices of one account.
class UbiquitousStore : public ::testing::Test {
protected:
    TemporaryDirectory directory_;
    const std::string cloud_ = directory_.pathFor("cloud/alice");
};

TEST_F(UbiquitousStore, AChangeReachesTheOtherDeviceWithOneNotificationAndNoneToItself) {
    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    auto tablet = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    ChangeRecorder phoneChanges(phone), tabletChanges(tablet);

    phone->setObject_forKey(Value::dictionary({{"42", 1781550000}}), "favoriteMovies");
    EXPECT_EQ(phone->objectForKey("favoriteMovies")["42"].integerValue(), 1781550000);  // at once, before sync
    EXPECT_TRUE(tablet->objectForKey("favoriteMovies").isNull());
    EXPECT_EQ(phone->markedKeys(), std::vector<std::string>{"favoriteMovies"});
    ASSERT_TRUE(phone->synchronize());
    EXPECT_TRUE(phone->markedKeys().empty());

    ASSERT_TRUE(runMainLoopUntil([&] { return tabletChanges.count() > 0; }, kWait));
    EXPECT_EQ(tablet->objectForKey("favoriteMovies")["42"].integerValue(), 1781550000);
    // Settle: a second synchronize with nothing marked rewrites nothing and posts nothing.
    ASSERT_TRUE(phone->synchronize());
    runMainLoopUntil([] { return false; }, 0.3);
    const auto posts = tabletChanges.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].reason, NSUbiquitousKeyValueStoreServerChange);
    EXPECT_EQ(posts[0].keys, std::vector<std::string>{"favoriteMovies"});
    EXPECT_FALSE(posts[0].onMainThread);  // from the watcher thread
    EXPECT_EQ(phoneChanges.count(), 0u);

    // A removal travels the same way.
    tablet->removeObjectForKey("favoriteMovies");
    ASSERT_TRUE(tablet->synchronize());
    ASSERT_TRUE(runMainLoopUntil([&] { return phone->objectForKey("favoriteMovies").isNull(); }, kWait));
    EXPECT_FALSE(fileContents(cloud_).asDictionary()->contains("favoriteMovies"));
}

// A folder that disappears (removed, unmounted) is not another device clearing every key.
TEST_F(UbiquitousStore, AFolderThatVanishesTakesNoValuesWithIt) {
    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    auto tablet = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    ChangeRecorder tabletChanges(tablet);
    phone->setObject_forKey(Value::dictionary({{"42", 1781550000}}), "favoriteMovies");
    ASSERT_TRUE(phone->synchronize());
    ASSERT_TRUE(runMainLoopUntil([&] { return tabletChanges.count() == 1; }, kWait));

    std::filesystem::remove_all(cloud_);
    runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(tabletChanges.count(), 1u);
    EXPECT_EQ(tablet->objectForKey("favoriteMovies")["42"].integerValue(), 1781550000);
    EXPECT_EQ(phone->objectForKey("favoriteMovies")["42"].integerValue(), 1781550000);
}

TEST_F(UbiquitousStore, TheLastWriterWinsPerKeyAndUnwrittenLocalChangesAreKept) {
    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    auto tablet = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);

    // Different keys: both survive, whoever writes last.
    phone->setObject_forKey(Value("phone"), "a");
    tablet->setObject_forKey(Value("tablet"), "b");
    ASSERT_TRUE(phone->synchronize());
    ASSERT_TRUE(tablet->synchronize());
    EXPECT_EQ(fileContents(cloud_), Value::dictionary({{"a", "phone"}, {"b", "tablet"}}));
    ASSERT_TRUE(runMainLoopUntil([&] { return phone->objectForKey("b") == Value("tablet"); }, kWait));
    ASSERT_TRUE(runMainLoopUntil([&] { return tablet->objectForKey("a") == Value("phone"); }, kWait));

    // The same key: the phone's change is not written yet, so the tablet's written value does not
    // replace it here; the phone's synchronize then wins in the file and reaches the tablet.
    phone->setObject_forKey(Value("phone 2"), "a");
    tablet->setObject_forKey(Value("tablet 2"), "a");
    ASSERT_TRUE(tablet->synchronize());
    runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(phone->objectForKey("a"), Value("phone 2"));
    ASSERT_TRUE(phone->synchronize());
    EXPECT_EQ(fileContents(cloud_)["a"], Value("phone 2"));
    ASSERT_TRUE(runMainLoopUntil([&] { return tablet->objectForKey("a") == Value("phone 2"); }, kWait));
}

// Keys with a merge handler: a write merges over what another device wrote meanwhile instead of
// replacing it, and what the merge brought in reaches this device's listeners.
TEST_F(UbiquitousStore, AMergedGroupKeepsTheOtherDevicesWriteAndTellsTheWriter) {
    // Each key is a dictionary; the merge keeps every entry of both sides (the local one on a clash).
    // "count" belongs to the group and holds the number of entries of "set".
    const auto unionOf = [](const ValueDictionary& local, const ValueDictionary& other) {
        ValueDictionary merged = other;
        ValueDictionary set = other.get("set") ? *other.get("set")->asDictionary() : ValueDictionary();
        if (const Value* mine = local.get("set"))
            for (const auto& [key, value] : *mine->asDictionary()) set.set(key, value);
        merged.set("count", static_cast<int64_t>(set.size()));
        merged.set("set", Value(set));
        return merged;
    };
    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    auto tablet = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    for (const auto& store : {phone, tablet}) store->setMergeHandler({"set", "count"}, unionOf);
    ChangeRecorder tabletChanges(tablet);

    // Both change the key before either has seen the other's write.
    phone->setObject_forKey(Value::dictionary({{"p", 1}}), "set");
    tablet->setObject_forKey(Value::dictionary({{"t", 2}}), "set");
    tablet->setObject_forKey(Value("tablet"), "plain");
    ASSERT_TRUE(phone->synchronize());
    ASSERT_TRUE(tablet->synchronize());
    const Value both = Value::dictionary({{"p", 1}, {"t", 2}});
    EXPECT_EQ(fileContents(cloud_), Value::dictionary({{"count", 2}, {"plain", "tablet"}, {"set", both}}));
    // The writer holds the merged value at once and heard of it like of any other device's change.
    EXPECT_EQ(tablet->objectForKey("set"), both);
    EXPECT_EQ(tablet->objectForKey("count"), Value(2));
    // Its own key comes from its write; the group's other key may have come from its watcher before.
    std::vector<std::string> keys;
    for (const auto& post : tabletChanges.posts()) keys.insert(keys.end(), post.keys.begin(), post.keys.end());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"count", "set"}));
    ASSERT_TRUE(runMainLoopUntil([&] { return phone->objectForKey("set") == both; }, kWait));

    // A key outside the group still goes to the last writer.
    phone->setObject_forKey(Value("phone"), "plain");
    ASSERT_TRUE(phone->synchronize());
    EXPECT_EQ(fileContents(cloud_)["plain"], Value("phone"));
}

TEST_F(UbiquitousStore, AFailedSynchronizeKeepsItsMarksAndTheNextOneWrites) {
    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    // A folder where the lock file should be: the store cannot lock, so it cannot write.
    std::filesystem::remove(cloud_ + "/" + NSUbiquitousKeyValueStore::kLockFileName);
    std::filesystem::create_directory(cloud_ + "/" + NSUbiquitousKeyValueStore::kLockFileName);
    phone->setObject_forKey(Value(1), "a");
    EXPECT_FALSE(phone->synchronize());
    EXPECT_EQ(phone->markedKeys(), std::vector<std::string>{"a"});
    EXPECT_TRUE(fileContents(cloud_).isNull());
    std::filesystem::remove(cloud_ + "/" + NSUbiquitousKeyValueStore::kLockFileName);
    EXPECT_TRUE(phone->synchronize());
    EXPECT_TRUE(phone->markedKeys().empty());
    EXPECT_EQ(fileContents(cloud_), Value::dictionary({{"a", 1}}));
}

TEST_F(UbiquitousStore, AnUnreadableFileReadsEmptyIsIgnoredByTheWatcherAndIsKeptAsideBeforeTheNextWrite) {
    auto tablet = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    tablet->setObject_forKey(Value("kept"), "old");
    ASSERT_TRUE(tablet->synchronize());
    ChangeRecorder tabletChanges(tablet);
    const std::string path = cloud_ + "/" + NSUbiquitousKeyValueStore::kFileName;
    { std::ofstream(path) << "<plist>not a property list"; }

    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    EXPECT_TRUE(phone->dictionaryRepresentation().asDictionary()->empty());
    runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_EQ(tabletChanges.count(), 0u);
    EXPECT_EQ(tablet->objectForKey("old"), Value("kept"));

    // The tablet writes next: the unreadable file is kept aside and what the tablet knew is written.
    tablet->setObject_forKey(Value("new"), "b");
    ASSERT_TRUE(tablet->synchronize());
    EXPECT_EQ(fileContents(cloud_), Value::dictionary({{"old", "kept"}, {"b", "new"}}));
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(cloud_))
        if (entry.path().filename().string().starts_with("KeyValueStore.plist.unreadable-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream kept(aside[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "<plist>not a property list");
    ASSERT_TRUE(runMainLoopUntil([&] { return phone->objectForKey("old") == Value("kept"); }, kWait));
}

// What another writer of a shared folder may plant in the file's place is read as a damaged file, at
// once: empty for a new store, said, and moved aside whole by the next write, which keeps every value.
TEST_F(UbiquitousStore, APipeALinkToZeroAHugeFileOrAFolderInTheFilesPlaceIsTakenForDamagedAtOnce) {
    auto tablet = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    const std::string path = cloud_ + "/" + NSUbiquitousKeyValueStore::kFileName;
    for (const HostileFile kind : allHostileFiles()) {
        SCOPED_TRACE(nameOf(kind));
        tablet->setObject_forKey(Value(nameOf(kind)), "old");
        ASSERT_TRUE(tablet->synchronize());
        placeHostileFile(kind, path);
        const auto planted = std::filesystem::symlink_status(path).type();

        std::shared_ptr<NSUbiquitousKeyValueStore> phone;
        ASSERT_TRUE(endsWithoutWaiting(path, [&] { phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_); }));
        EXPECT_TRUE(phone->dictionaryRepresentation().asDictionary()->empty());

        tablet->setObject_forKey(Value("new"), "b");
        NSError error;
        bool written = false;
        ASSERT_TRUE(endsWithoutWaiting(path, [&] { written = tablet->synchronize(&error); }));
        ASSERT_TRUE(written) << error.localizedDescription();
        EXPECT_EQ(fileContents(cloud_), Value::dictionary({{"old", nameOf(kind)}, {"b", "new"}}));
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(cloud_))
            if (entry.path().filename().string().starts_with("KeyValueStore.plist.unreadable-")) aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(std::filesystem::symlink_status(aside[0]).type(), planted);
        std::filesystem::remove_all(aside[0]);
        ASSERT_TRUE(runMainLoopUntil([&] { return phone->objectForKey("b") == Value("new"); }, kWait));
        tablet->removeObjectForKey("b");
    }
}

TEST_F(UbiquitousStore, OnlyPropertyListValuesAreAccepted) {
    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    EXPECT_THROW(phone->setObject_forKey(Value(std::make_shared<NSObject>()), "object"), NSException);
    EXPECT_THROW(phone->setObject_forKey(Value::array({Value()}), "null inside"), NSException);
    EXPECT_TRUE(phone->markedKeys().empty());
    phone->setObject_forKey(Value::dictionary({{"x", 1}}), "ok");
    phone->setObject_forKey(Value(), "ok");  // null removes
    EXPECT_TRUE(phone->objectForKey("ok").isNull());
}

// A file from an older build holding text XML forbids (raw, as that build wrote it): read as it is, and
// the next save writes the store without those entries, never failing for good because of them.
TEST_F(UbiquitousStore, EntriesXMLCannotHoldAreLeftOutOfTheNextSaveAndEverySaveGoesThrough) {
    std::filesystem::create_directories(cloud_);
    const std::string file = cloud_ + "/" + NSUbiquitousKeyValueStore::kFileName;
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>favoriteMovies</key><dict><key>20001</key><integer>1</integer><key>bad\x01one</key><integer>2</integer></dict>"
                           "<key>note\x01</key><string>x</string>"
                           "<key>colour</key><array><string>blue</string><string>x\x01</string></array>"
                           "</dict></plist>\n";
    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    ASSERT_EQ(phone->objectForKey("favoriteMovies").count(), 2u) << "read as it is";
    phone->setObject_forKey(Value("kept"), "new");
    ASSERT_TRUE(phone->synchronize());
    const Value stored = fileContents(cloud_);
    EXPECT_EQ(stored["favoriteMovies"], Value::dictionary({{"20001", 1}}));
    EXPECT_EQ(stored["colour"], Value::array({Value("blue")}));
    EXPECT_EQ(stored["new"], Value("kept"));
    ASSERT_TRUE(stored.asDictionary());
    EXPECT_FALSE(stored.asDictionary()->contains("note\x01"));
    phone->setObject_forKey(Value("again"), "new");
    EXPECT_TRUE(phone->synchronize());
}

// Run by the test below in a process of its own: writes MB_KVS_CHILD_COUNT keys named with
// MB_KVS_CHILD_PREFIX into the store at MB_KVS_CHILD_DIR, synchronizing after each.
TEST(UbiquitousStoreProcess, WriterWhenStartedByTheTwoProcessTest) {
    const char* folder = std::getenv("MB_KVS_CHILD_DIR");
    if (!folder) GTEST_SKIP() << "only runs as the child of TwoProcessesWritingDifferentKeysAtOnceLoseNone";
    const std::string prefix = std::getenv("MB_KVS_CHILD_PREFIX");
    const int count = std::atoi(std::getenv("MB_KVS_CHILD_COUNT"));
    auto store = NSUbiquitousKeyValueStore::storeWithDirectory(folder);
    bool written = true;
    for (int i = 0; i < count; ++i) {
        store->setObject_forKey(Value(i), prefix + std::to_string(i));
        written = written && store->synchronize();
    }
    // Ends at once: the store's watcher thread may be taking the other writer's changes, and a thread
    // still running while the process tears its statics down is no part of what is tested here.
    std::fflush(nullptr);
    std::_Exit(written ? 0 : 1);
}

TEST_F(UbiquitousStore, TwoProcessesWritingDifferentKeysAtOnceLoseNone) {
    auto watcher = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    ChangeRecorder changes(watcher);
    constexpr int kCount = 40;
    std::vector<std::unique_ptr<TestChildProcess>> children;
    for (const char* prefix : {"first-", "second-"}) {
        children.push_back(std::make_unique<TestChildProcess>(
            "UbiquitousStoreProcess.WriterWhenStartedByTheTwoProcessTest",
            std::vector<std::string>{std::string("MB_KVS_CHILD_DIR=") + cloud_, std::string("MB_KVS_CHILD_PREFIX=") + prefix,
                                     "MB_KVS_CHILD_COUNT=" + std::to_string(kCount)}));
        ASSERT_TRUE(children.back()->started());
    }
    for (auto& child : children) EXPECT_EQ(child->wait(), 0);
    const Value file = fileContents(cloud_);
    EXPECT_EQ(file.count(), 2u * kCount);
    ASSERT_TRUE(runMainLoopUntil([&] { return watcher->dictionaryRepresentation().count() == 2u * kCount; }, kWait));
    EXPECT_EQ(watcher->dictionaryRepresentation(), file);
    EXPECT_GE(changes.count(), 1u);
}

// Run by the test below in a process of its own: synchronizes a change when the process has one file
// descriptor left (the lock takes it, so the store's file cannot be opened), as a process busy with
// connections may find itself, then once more with descriptors to spare.
TEST(UbiquitousStoreProcess, SynchronizerWithoutDescriptorsWhenStartedByTheTest) {
    const char* folder = std::getenv("MB_KVS_FD_CHILD_DIR");
    if (!folder) GTEST_SKIP() << "only runs as the child of AFileThatCannotBeOpenedIsNeverTakenForDamaged";
    auto store = NSUbiquitousKeyValueStore::storeWithDirectory(folder);
    store->setObject_forKey(Value("child"), "mine");
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // Every descriptor up to the highest open one in use, then a limit one above: one free slot.
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
    std::vector<int> fillers;
    for (;;) {
        const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // any descriptor will do
        if (fd < 0) break;
        if (fd > highest) {
            ::close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    rlimit scarce = saved;
    scarce.rlim_cur = static_cast<rlim_t>(highest) + 2;
    ::setrlimit(RLIMIT_NOFILE, &scarce);
    const bool scarceWrite = store->synchronize();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : fillers) ::close(fd);
    const bool laterWrite = store->synchronize();
    std::fflush(nullptr);
    // 0: the scarce write failed and the next one wrote; 1: the scarce write claimed success.
    std::_Exit(!scarceWrite && laterWrite ? 0 : (scarceWrite ? 1 : 2));
}

// A store that cannot open its file (no descriptor left) does not take it for damaged: nothing is
// moved aside, the file keeps every value, and the change is written once descriptors are back.
TEST_F(UbiquitousStore, AFileThatCannotBeOpenedIsNeverTakenForDamaged) {
    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    phone->setObject_forKey(Value("phone"), "theirs");
    ASSERT_TRUE(phone->synchronize());
    TestChildProcess child("UbiquitousStoreProcess.SynchronizerWithoutDescriptorsWhenStartedByTheTest",
                           {std::string("MB_KVS_FD_CHILD_DIR=") + cloud_});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(fileContents(cloud_), Value::dictionary({{"theirs", "phone"}, {"mine", "child"}}));
    for (const auto& entry : std::filesystem::directory_iterator(cloud_))
        EXPECT_FALSE(entry.path().filename().string().starts_with("KeyValueStore.plist.unreadable-")) << entry.path();
}

// A file damaged twice within a second keeps both damaged copies aside, and a store that has seen the
// file writes its whole copy back when the file has gone.
TEST_F(UbiquitousStore, EveryDamagedCopyIsKeptAndAVanishedFileIsWrittenBackWhole) {
    auto phone = NSUbiquitousKeyValueStore::storeWithDirectory(cloud_);
    phone->setObject_forKey(Value(1), "a");
    ASSERT_TRUE(phone->synchronize());
    const std::string path = cloud_ + "/" + NSUbiquitousKeyValueStore::kFileName;
    for (const char* damage : {"first damage", "second damage"}) {
        { std::ofstream(path) << damage; }
        phone->setObject_forKey(Value(damage), "last");
        ASSERT_TRUE(phone->synchronize());
    }
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(cloud_)) {
        if (!entry.path().filename().string().starts_with("KeyValueStore.plist.unreadable-")) continue;
        std::ifstream in(entry.path());
        kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first damage", "second damage"}));
    EXPECT_EQ(fileContents(cloud_), Value::dictionary({{"a", 1}, {"last", "second damage"}}));

    std::filesystem::remove(path);
    phone->setObject_forKey(Value(2), "b");
    ASSERT_TRUE(phone->synchronize());
    EXPECT_EQ(fileContents(cloud_), Value::dictionary({{"a", 1}, {"last", "second damage"}, {"b", 2}}));
}

// The default store follows the account setting.
class UbiquitySettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(NSUbiquitySettings::setCloudRoot(directory_.pathFor("cloud"))); }
    void TearDown() override {
        NSUbiquitySettings::setAccount("");
        NSUbiquitySettings::reloadFromEnvironment();
    }
    TemporaryDirectory directory_;
};

TEST_F(UbiquitySettingsTest, AccountNamesStayInsideTheCloudRootAndTokensFollowTheAccount) {
    struct Case {
        const char* account;
        const char* folder;
    } cases[] = {
        {"alice@example.com", "alice@example.com"},
        {"../../etc", "%2E.%2F..%2Fetc"},
        {".hidden", "%2Ehidden"},
        {"a b/c", "a%20b%2Fc"},
    };
    for (const Case& c : cases) EXPECT_EQ(NSUbiquitySettings::directoryNameForAccount(c.account), c.folder) << c.account;

    NSUbiquitySettings::setAccount("");
    EXPECT_TRUE(NSFileManager::defaultManager()->ubiquityIdentityToken().isNull());
    NSUbiquitySettings::setAccount("alice");
    const Value alice = NSFileManager::defaultManager()->ubiquityIdentityToken();
    EXPECT_TRUE(alice.isData());
    EXPECT_EQ(NSUbiquitySettings::storeDirectory(), directory_.pathFor("cloud/alice"));
    NSUbiquitySettings::setAccount("bob");
    EXPECT_FALSE(NSFileManager::defaultManager()->ubiquityIdentityToken() == alice);
    NSUbiquitySettings::setAccount("alice");
    EXPECT_EQ(NSFileManager::defaultManager()->ubiquityIdentityToken(), alice);
    EXPECT_FALSE(NSUbiquitySettings::setCloudRoot("relative/path"));
}

TEST_F(UbiquitySettingsTest, ChangingTheAccountSwitchesTheDefaultStoreAndPostsBothNotifications) {
    NSUbiquitySettings::setAccount("alice");
    auto store = NSUbiquitousKeyValueStore::defaultStore();
    EXPECT_EQ(store->directory(), directory_.pathFor("cloud/alice"));
    store->setObject_forKey(Value("alice's"), "favoriteMovies");
    // Bob's cloud already holds his favourites, written by another device.
    auto bobsOtherDevice = NSUbiquitousKeyValueStore::storeWithDirectory(directory_.pathFor("cloud/bob"));
    bobsOtherDevice->setObject_forKey(Value("bob's"), "favoriteMovies");
    ASSERT_TRUE(bobsOtherDevice->synchronize());

    std::vector<std::string> order;
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &order, [&](const NSNotification& n) { order.push_back(n.name()); }, NSUbiquityIdentityDidChangeNotification,
        nullptr);
    ChangeRecorder changes(store);
    NSUbiquitySettings::setAccount("bob");
    NSNotificationCenter::defaultCenter()->removeObserver(&order);

    EXPECT_EQ(order, std::vector<std::string>{NSUbiquityIdentityDidChangeNotification});
    const auto posts = changes.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].reason, NSUbiquitousKeyValueStoreAccountChange);
    EXPECT_EQ(posts[0].keys, std::vector<std::string>{"favoriteMovies"});
    EXPECT_EQ(store->objectForKey("favoriteMovies"), Value("bob's"));
    // Alice's unsynchronized change went to her own folder before the switch.
    EXPECT_EQ(fileContents(directory_.pathFor("cloud/alice"))["favoriteMovies"], Value("alice's"));

    // Signed out: a folder of this instance only.
    NSUbiquitySettings::setAccount("");
    EXPECT_TRUE(store->directory().ends_with("/Key-Value Store"));
    EXPECT_TRUE(store->objectForKey("favoriteMovies").isNull());
}
