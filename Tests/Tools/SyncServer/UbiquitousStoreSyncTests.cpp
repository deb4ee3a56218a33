#include <algorithm>
#include <deque>
#include <optional>

#include "CloudSync/QVCloudSyncNode.h"
#include "CloudSync/QVCloudSyncUbiquitousStoreRemote.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "SyncTestSupport.h"

namespace {

// Two machines signed in to one account, each with its own cloud key-value store, kept in step
// through the sync server.
class UbiquitousStoreSync : public SyncServerTest {
protected:
    struct Machine {
        std::shared_ptr<NSUbiquitousKeyValueStore> store;
        std::shared_ptr<QVCloudSyncUbiquitousStoreRemote> remote;
    };
    void SetUp() override {
        SyncServerTest::SetUp();
        if (HasFatalFailure()) return;
        signIn(addAccount("alice"));
    }
    void TearDown() override {
        for (auto& machine : machines_) machine.remote->stop();
        SyncServerTest::TearDown();
    }
    // A machine with a cloud folder of its own, or, given `folder`, a new run of the program on the
    // folder of an earlier one.
    Machine& machine(std::optional<std::string> folder = std::nullopt) {
        auto controller = makeController();
        controller->authenticationController()->setShouldAuthenticate(true);
        controller->authenticationController()->resetAcceptedCredentials();
        Machine machine;
        machine.store = NSUbiquitousKeyValueStore::storeWithDirectory(
            folder.value_or(directory_.pathFor("machine" + std::to_string(machines_.size()))));
        machine.remote = std::make_shared<QVCloudSyncUbiquitousStoreRemote>(
            machine.store, controller, std::vector<std::string>{"favoriteMovies", "favoriteTheaters"});
        machine.store->setRemote(machine.remote);
        machines_.push_back(machine);
        return machines_.back();
    }
    bool pull(Machine& machine) {
        std::atomic<int> done{0};
        std::atomic<bool> worked{false};
        machine.remote->pull([&](bool success) {
            worked = success;
            done = 1;
        });
        return runMainLoopUntil([&] { return done.load() == 1; }, 10) && worked;
    }
    // Reads until the condition holds (the other machine's write goes out in the background).
    bool pullUntil(Machine& machine, const std::function<bool()>& condition) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (pull(machine) && condition()) return true;
            runMainLoopUntil([] { return false; }, 0.1);
        }
        return false;
    }
    std::deque<Machine> machines_;  // references to machines stay valid
};

}  // namespace

TEST_F(UbiquitousStoreSync, AValueWrittenOnOneMachineReachesTheOther) {
    Machine& a = machine();
    Machine& b = machine();
    std::atomic<int> announced{0};
    auto observer = NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
        NSUbiquitousKeyValueStoreDidChangeExternallyNotification, b.store.get(), nullptr,
        [&](const auto&) { ++announced; });

    const Value favourites = Value::dictionary({{"1001", 1781550000}});
    a.store->setObject_forKey(favourites, "favoriteMovies");
    ASSERT_TRUE(a.store->synchronize());
    ASSERT_TRUE(pullUntil(b, [&] { return b.store->objectForKey("favoriteMovies") == favourites; }));
    EXPECT_GE(announced.load(), 1);
    // What B took from the server is not sent back to it.
    const size_t before = server_->requestCount();
    ASSERT_TRUE(b.store->synchronize());
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(server_->requestCount(), before);

    // A removal travels too.
    a.store->removeObjectForKey("favoriteMovies");
    ASSERT_TRUE(a.store->synchronize());
    ASSERT_TRUE(pullUntil(b, [&] { return b.store->objectForKey("favoriteMovies").isNull(); }));
    NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
}

TEST_F(UbiquitousStoreSync, ALocalChangeNotYetWrittenKeepsItsValue) {
    Machine& a = machine();
    Machine& b = machine();
    a.store->setObject_forKey(Value::dictionary({{"7", 1}}), "favoriteTheaters");
    ASSERT_TRUE(a.store->synchronize());
    b.store->setObject_forKey(Value::dictionary({{"8", 2}}), "favoriteTheaters");  // not synchronized yet
    runMainLoopUntil([] { return false; }, 0.5);  // A's write reaches the server
    ASSERT_TRUE(pull(b));
    EXPECT_EQ(b.store->objectForKey("favoriteTheaters"), Value::dictionary({{"8", 2}}));
}

TEST_F(UbiquitousStoreSync, RemoteValuesGoThroughTheStoresMergeHandlers) {
    Machine& a = machine();
    Machine& b = machine();
    // A union of the two sides' entries, as the favourites merge adds.
    auto unite = [](const ValueDictionary& local, const ValueDictionary& other) {
        ValueDictionary result = other;
        for (const auto& [key, value] : local) {
            Value merged = value;
            if (const Value* theirs = other.get(key)) {
                for (const auto& [entry, time] : *theirs->asDictionary()) merged.set(entry, time);
            }
            result.set(key, merged);
        }
        return result;
    };
    a.store->setMergeHandler({"favoriteMovies"}, unite);
    b.store->setMergeHandler({"favoriteMovies"}, unite);
    a.store->setObject_forKey(Value::dictionary({{"1001", 1}}), "favoriteMovies");
    ASSERT_TRUE(a.store->synchronize());
    b.store->setObject_forKey(Value::dictionary({{"2002", 2}}), "favoriteMovies");  // not written yet
    const Value both = Value::dictionary({{"1001", 1}, {"2002", 2}});
    ASSERT_TRUE(pullUntil(b, [&] { return b.store->objectForKey("favoriteMovies") == both; }));
    // B's merged value went back to the server: A gets B's add too.
    ASSERT_TRUE(pullUntil(a, [&] { return a.store->objectForKey("favoriteMovies") == both; }));
}

// A favourite added while the server is down is kept, and sent once the server answers again: in
// the same run, or after the program was started again in between.
TEST_F(UbiquitousStoreSync, AChangeMadeWhileTheServerIsDownReachesTheOtherMachineOnceItIsBack) {
    for (const bool relaunch : {false, true}) {
        SCOPED_TRACE(relaunch ? "after a relaunch" : "in the same run");
        Machine& a = machine();
        Machine& b = machine();
        const std::string key = relaunch ? "favoriteTheaters" : "favoriteMovies";
        const Value favourites = Value::dictionary({{relaunch ? "7003" : "1001", 1781550000}});
        const int port = stopServer();
        a.store->setObject_forKey(favourites, key);
        ASSERT_TRUE(a.store->synchronize());  // on disk here; the send fails
        EXPECT_FALSE(pull(a));
        ASSERT_TRUE(runMainLoopUntil([&] {
            return std::all_of(controllers_.begin(), controllers_.end(), [](const auto& c) { return c->isIdle(); });
        }, 10));
        restartServer(port, false);
        if (HasFatalFailure()) return;
        Machine* writer = &a;
        if (relaunch) {
            a.remote->stop();
            writer = &machine(a.store->directory());
        }
        ASSERT_TRUE(pull(*writer));
        ASSERT_TRUE(pullUntil(b, [&] { return b.store->objectForKey(key) == favourites; }));
    }
}

// Another client (an older build) sent a favourites value holding text XML forbids: the store here
// is an XML property list, so that entry is left out, and the good entries of the same value are
// taken and kept, never lost nor written over on the server.
TEST_F(UbiquitousStoreSync, AnEntryXMLCannotHoldIsLeftOutOfAValueAndTheRestTaken) {
    // The peer's value as its older build wrote it, with the character raw in the entry's key.
    QVCloudSyncNode node;
    node.setObjectValue(Value::dictionary({{"1001", 1}, {"BADUID", 2}, {"1002", 3}}));
    ASSERT_TRUE(node.value());
    std::string text(node.value()->begin(), node.value()->end());
    const size_t at = text.find("BADUID");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 6, "bad\x01uid");
    auto peer = makeController();
    peer->authenticationController()->setShouldAuthenticate(true);
    peer->authenticationController()->resetAcceptedCredentials();
    auto peerStore = std::make_shared<QVCloudSyncKeyValueStore>(peer);
    peerStore->setDomain(QVCloudSyncUbiquitousStoreRemote::kDefaultDomain);
    Completions sent;
    peerStore->setData_forKey_completion(syncBytes(text), "favoriteMovies", sent.block());
    ASSERT_TRUE(sent.waitFor(1));
    ASSERT_TRUE(sent.at(0).first);

    Machine& b = machine();
    const Value good = Value::dictionary({{"1001", 1}, {"1002", 3}});
    ASSERT_TRUE(pullUntil(b, [&] { return b.store->objectForKey("favoriteMovies") == good; }));
    // The store can still be saved.
    EXPECT_TRUE(b.store->synchronize());
}
