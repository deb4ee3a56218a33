#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSNotificationCenter.h"
#include "StoreServices/StoreAccountStore.h"
#include "Support/FailingFileCalls.h"
#include "Support/FailingOpens.h"
#include "Support/HostileFiles.h"
#include "Support/SocketFile.h"
#include "Support/TemporaryDirectory.h"

namespace {

void writeAccountFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readAccountFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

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

// A damaged account file (not the property list of an account, or larger than any account's) is kept
// aside, as the other stores keep theirs, when an account signs in over it or signs out: nothing the
// user had is lost. An earlier copy aside stays.
TEST(StoreAccountStore, ADamagedFileIsKeptAsideWhenAnAccountSignsInOrOut) {
    const StoreAccount bob{8, "bob", "other", "http://127.0.0.1:1"};
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"garbage", "\x01\x02 not a property list"},
        {"larger than any account", std::string(StoreAccountStore::kMaximumFileLength + 1, 'x')},
        {"a property list that is no dictionary", "<plist><array/></plist>"},
        {"a dictionary without the account's identifier", "<plist><dict><key>AccountName</key><string>a</string></dict></plist>"},
    };
    for (const auto& d : damaged) {
        for (const bool signIn : {true, false}) {
            SCOPED_TRACE(std::string(d.name) + (signIn ? ", signing in" : ", signing out"));
            TemporaryDirectory folder;
            const std::string path = folder.pathFor("StoreAccount.plist");
            auto accounts = std::make_shared<StoreAccountStore>(path);
            writeAccountFileBytes(path + ".corrupt", "kept earlier");
            writeAccountFileBytes(path, d.bytes);
            NSError error;
            EXPECT_TRUE(accounts->setActiveAccount(signIn ? std::optional(bob) : std::nullopt, &error)) << error.localizedDescription();
            EXPECT_EQ(accounts->activeAccount(), signIn ? std::optional(bob) : std::nullopt);
            EXPECT_EQ(readAccountFileBytes(path + ".corrupt"), "kept earlier");
            EXPECT_EQ(readAccountFileBytes(path + ".corrupt-1"), d.bytes);
        }
    }
}

// A read that failed (no descriptor left, an I/O error) tells nothing of the account: readActiveAccount
// says so with the reason, no change of account is announced, and the file is neither replaced nor
// removed on the strength of it (it could be a damaged one). The next calls, with nothing failing, go
// through.
TEST(StoreAccountStore, AFailedReadIsNoSignOutAndStopsTheWriteThatWouldReplaceTheFile) {
    const StoreAccount alice{7, "alice", "secret", "http://127.0.0.1:1"};
    const StoreAccount bob{8, "bob", "other", "http://127.0.0.1:1"};
    for (const FileCall failing : {FileCall::Open, FileCall::Read}) {
        for (const int code : {EIO, EMFILE, ENOMEM}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(failing)) + " failing with " + std::strerror(code));
            TemporaryDirectory folder;
            const std::string path = folder.pathFor("StoreAccount.plist");
            auto accounts = std::make_shared<StoreAccountStore>(path);
            ASSERT_TRUE(accounts->setActiveAccount(alice));
            ASSERT_EQ(accounts->activeAccount(), alice);
            ASSERT_TRUE(StoreAccountStore(path).setActiveAccount(alice));  // a new file, not read yet
            int announced = 0;
            auto observer = NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
                StoreAccountStoreActiveAccountDidChangeNotification, accounts.get(), nullptr, [&](const NSNotification&) { ++announced; });
            for (const bool signIn : {false, true}) {
                FailingFileCalls failures([&](FileCall call, const std::string& file) { return call == failing && file == path ? code : 0; });
                std::optional<StoreAccount> account = bob;
                NSError error;
                EXPECT_FALSE(accounts->readActiveAccount(account, &error));
                EXPECT_EQ(account, bob) << "left as it was";
                EXPECT_NE(error.localizedDescription().find(std::strerror(code)), std::string::npos) << error.localizedDescription();
                EXPECT_FALSE(accounts->setActiveAccount(signIn ? std::optional(bob) : std::nullopt, &error));
                EXPECT_NE(error.localizedDescription().find(std::strerror(code)), std::string::npos) << error.localizedDescription();
            }
            NSNotificationCenter::defaultCenter()->removeObserver(observer.get());
            EXPECT_EQ(announced, 0);
            EXPECT_EQ(accounts->activeAccount(), alice);
            EXPECT_TRUE(accounts->setActiveAccount(bob));
            EXPECT_EQ(accounts->activeAccount(), bob);
        }
    }
}
