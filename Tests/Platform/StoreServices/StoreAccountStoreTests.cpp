#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "StoreServices/StoreAccountStore.h"
#include "Support/FailingOpens.h"
#include "Support/HostileFiles.h"
#include "Support/SocketFile.h"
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

// No descriptor left or an I/O error reads as nobody for that one read: the next read finds the
// account again, as the file never changed.
TEST(StoreAccountStore, AFileThatCouldNotBeOpenedIsReadAgainNextTime) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("StoreAccount.plist");
    auto accounts = std::make_shared<StoreAccountStore>(path);
    const StoreAccount alice{7, "alice", "secret", "http://127.0.0.1:1"};
    for (const int error : {EMFILE, EIO}) {
        SCOPED_TRACE(error);
        ASSERT_TRUE(accounts->setActiveAccount(alice));  // a new file, not yet read
        {
            FailingOpens failing(path, error);
            EXPECT_EQ(accounts->activeAccount(), std::nullopt);
            EXPECT_EQ(failing.failed(), 1);
        }
        EXPECT_EQ(accounts->activeAccount(), alice);
    }
}

// Signing in replaces only a regular file: a pipe or a socket named there is refused and kept.
TEST(StoreAccountStore, SigningInRefusesAPathThatIsNoRegularFileAndLeavesItAlone) {
    TemporaryDirectory folder;
    const std::string path = folder.pathFor("StoreAccount.plist");
    auto accounts = std::make_shared<StoreAccountStore>(path);
    const StoreAccount alice{7, "alice", "secret", "http://127.0.0.1:1"};
    for (const auto type : {std::filesystem::file_type::fifo, std::filesystem::file_type::socket}) {
        SCOPED_TRACE(static_cast<int>(type));
        std::filesystem::remove_all(path);
        if (type == std::filesystem::file_type::fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            ASSERT_TRUE(placeSocketFile(path));
        }
        NSError error;
        EXPECT_FALSE(accounts->setActiveAccount(alice, &error));
        EXPECT_NE(error.localizedDescription().find("not a regular file"), std::string::npos) << error.localizedDescription();
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), type);
    }
}
