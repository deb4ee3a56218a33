#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "StoreServices/StoreAccountStore.h"
#include "Support/HostileFiles.h"
#include "Support/TemporaryDirectory.h"

// The account file is another process's to replace: what is planted in its place instead of a
// regular file of a sane size reads at once as nobody signed in, as a damaged file does, and is left
// where it is.
TEST(StoreAccountStore, WhatIsNoRegularFileOrIsTooLargeReadsAtOnceAsNobodySignedIn) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("StoreAccount.plist");
    auto accounts = std::make_shared<StoreAccountStore>(path);
    const StoreAccount alice{7, "alice", "secret", "http://127.0.0.1:1"};
    for (const HostileFile kind : allHostileFiles()) {
        SCOPED_TRACE(nameOf(kind));
        std::filesystem::remove_all(path);
        ASSERT_TRUE(accounts->setActiveAccount(alice));
        ASSERT_EQ(accounts->activeAccount(), alice);
        placeHostileFile(kind, path);
        const auto planted = std::filesystem::symlink_status(path).type();
        std::optional<StoreAccount> active = alice;
        ASSERT_TRUE(endsWithoutWaiting(path, [&] { active = accounts->activeAccount(); }));
        EXPECT_EQ(active, std::nullopt);
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), planted);
    }
}
