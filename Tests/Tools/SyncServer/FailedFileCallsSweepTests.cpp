// The sync server's store (SQLite), its main write, a put of a key's next version, tried with every
// one of its file-system calls failing in turn (an I/O error, no descriptor left, a full disk): the
// versions already stored are never lost nor started again, the put says when it was not stored, and
// the next put goes through.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Support/FileCallSweep.h"
#include "SyncServer/SyncStore.h"

namespace {

constexpr char kSweptSyncDomain[] = "com.kestrum.test";
// The one account of the store: the first made, whatever its secret.
constexpr int64_t kSweptSyncAccount = 1;

// The store of the sweep's folder, or null (the reason counted as a failure of the test).
std::shared_ptr<SyncStore> sweptSyncStore(const std::string& folder, bool expectOpened) {
    std::string error;
    std::shared_ptr<SyncStore> store = SyncStore::open(folder + "/server", &error);
    if (expectOpened) {
        EXPECT_TRUE(store) << error;
    }
    return store;
}

}  // namespace

TEST(SyncServerStoreFileCallSweep, AVersionStoredIsNeverLostAndAPutNotStoredIsSaid) {
    sweepFailedFileCalls(
        {"sync server's store",
         [](const std::string& folder) {
             auto store = sweptSyncStore(folder, true);
             ASSERT_TRUE(store);
             std::string error;
             const auto secret = store->addAccount("reader", &error);
             ASSERT_TRUE(secret) << error;
             ASSERT_EQ(store->authenticate("reader", *secret).value_or(SyncStore::Account{}).identifier, kSweptSyncAccount);
             ASSERT_TRUE(store->write(kSweptSyncAccount, kSweptSyncDomain, {{"key", "1", Value::Data{'o', 'l', 'd'}}}).applied);
         },
         [](const std::string& folder) -> std::function<bool()> {
             // A server that could not open its store opens it at its next start.
             auto store = std::make_shared<std::shared_ptr<SyncStore>>(sweptSyncStore(folder, false));
             return [folder, store] {
                 if (!*store) *store = sweptSyncStore(folder, false);
                 if (!*store) return false;
                 const Value::Data change{'n', 'e', 'w'};
                 const auto result = (*store)->write(kSweptSyncAccount, kSweptSyncDomain, {{"key", "2", change}});
                 if (result.applied || result.current.empty()) return result.applied;
                 // A put answered as stale (the current entry, not applied) says another change came
                 // first. The only one there can be is this put's own, stored by an earlier attempt that
                 // said it failed: the client then sees its value stored.
                 const auto& current = result.current.front();
                 const bool ownChange = current.version == 3 && current.value == change;
                 EXPECT_TRUE(ownChange) << "a put answered as stale over version " << current.version;
                 return ownChange;
             };
         },
         [](const std::string& folder) {
             auto store = sweptSyncStore(folder, true);
             if (!store) return std::string("(no store)");
             bool readFailed = false;
             const auto entries = store->entriesNewerThan(kSweptSyncAccount, kSweptSyncDomain, {{"key", 0}}, SIZE_MAX, nullptr, &readFailed);
             std::string text = readFailed ? "(not read)\n" : "";
             for (const auto& entry : entries)
                 text += entry.key + " " + std::to_string(entry.version) + " " + std::string(entry.value.begin(), entry.value.end()) + "\n";
             return text;
         }});
}
