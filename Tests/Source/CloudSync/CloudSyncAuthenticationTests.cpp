/*
 * Checks how the cloud sync authentication controller decides whether a transaction may go ahead,
 * by comparing the account accepted earlier with the one signed in now. The accepted account is
 * kept in a defaults file and the signed-in one in an account file, both in the test's temporary
 * directory and shared with the controller. Signing in changes only the second;
 * resetAcceptedCredentials() copies it to the first, so the order of these two calls decides which
 * refusal a test sees. The later tests look at the files themselves: permissions, unreadable
 * content and needless rewriting.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "CloudSync/QVCloudSyncStoreAuthenticationController.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "Foundation/NSUserDefaults.h"
#include "StoreServices/StoreAccountStore.h"
#include "Source/CloudSync/CloudSyncTestProcessor.h"
#include "Support/TemporaryDirectory.h"

namespace {

class CloudSyncAuthentication : public TemporaryDirectoryTest {
protected:
    std::shared_ptr<QVCloudSyncTransaction> transaction(bool optIn = true) {
        auto t = QVCloudSyncTransaction::initWithType_domain_URL_keys(QVCloudSyncTransactionTypeGet, "d", nullptr,
                                                                      std::vector<std::string>{"k"});
        t->setProcessor(std::make_shared<OptInTestProcessor>(optIn));
        return t;
    }
    // Folds the answer into one number: 0 when the transaction is accepted, otherwise the error
    // code of the refusal.
    int64_t refusal(bool optIn = true) {
        QVCloudSyncError error;
        return controller_->isAuthenticationValidForTransaction_error(transaction(optIn), error) ? 0 : error.code;
    }
    void signIn(uint64_t identifier, const std::string& name) {
        // On failure the assertion leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(accounts_->setActiveAccount(StoreAccount{identifier, name, "secret", ""}));
    }

    // Members are initialised in the order they are declared, so both stores must stay above the
    // controller that receives them.
    std::shared_ptr<StoreAccountStore> accounts_ = std::make_shared<StoreAccountStore>(pathFor("config/StoreAccount.plist"));
    std::shared_ptr<NSUserDefaults> defaults_ = std::make_shared<NSUserDefaults>(pathFor("config/Defaults.plist"));
    std::shared_ptr<QVCloudSyncStoreAuthenticationController> controller_ =
        std::make_shared<QVCloudSyncStoreAuthenticationController>(accounts_, defaults_);
};

}  // namespace

TEST_F(CloudSyncAuthentication, AcceptedAccountAgainstTheSignedInOne) {
    EXPECT_EQ(refusal(), QVCloudSyncErrorNoStoreAccount);  // first use
    EXPECT_EQ(refusal(false), 0);                          // no opt-in: never refused
    controller_->setShouldAuthenticate(true);
    EXPECT_EQ(refusal(), 0);  // a sign-in is due anyway
    controller_->setShouldAuthenticate(false);

    signIn(42, "alice");
    controller_->resetAcceptedCredentials();
    EXPECT_EQ(controller_->acceptedDSID(), "42");
    EXPECT_EQ(controller_->acceptedDSIDText(), "alice");
    EXPECT_EQ(refusal(), 0);

    // Bob is signed in but not accepted, so the accepted account is still Alice's 42 and the two
    // differ.
    signIn(7, "bob");
    QVCloudSyncError error;
    EXPECT_FALSE(controller_->isAuthenticationValidForTransaction_error(transaction(), error));
    EXPECT_EQ(error.code, QVCloudSyncErrorStoreAccountMismatch);
    EXPECT_EQ(error.previousStoreAccountKey(), "alice");
    EXPECT_EQ(error.currentStoreAccountKey(), "bob");

    // With an accepted account on record, having nobody signed in counts as logged out, not as the
    // missing account of first use.
    ASSERT_TRUE(accounts_->setActiveAccount(std::nullopt));
    EXPECT_FALSE(controller_->isAuthenticationValidForTransaction_error(transaction(), error));
    EXPECT_EQ(error.code, QVCloudSyncErrorStoreAccountLoggedOut);
    EXPECT_EQ(error.previousStoreAccountKey(), "42");  // the identifier, not the name
    controller_->setShouldAuthenticate(true);
    EXPECT_TRUE(controller_->shouldForceAuthenticationForTransaction(transaction()));
    controller_->setShouldAuthenticate(false);

    controller_->resetAcceptedCredentials();  // nobody signed in: the accepted account goes
    EXPECT_FALSE(controller_->acceptedDSID());
    EXPECT_TRUE(defaults_->objectForKey(QVCloudSyncLastDSIDText).isNull());
    EXPECT_EQ(refusal(), QVCloudSyncErrorNoStoreAccount);
}

TEST_F(CloudSyncAuthentication, TheAccountFileIsPrivateAndUnreadableFilesMeanSignedOut) {
    signIn(9, "carol");
    struct stat info {};
    ASSERT_EQ(::stat(accounts_->path().c_str(), &info), 0);
    // The mask drops the file type bits, leaving read and write for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(accounts_->activeAccount()->uniqueIdentifier, 9u);

    FILE* file = std::fopen(accounts_->path().c_str(), "w");
    std::fputs("not a property list", file);
    std::fclose(file);
    // The same store object returned account 9 a moment ago, so the answer must come from the file
    // each time and not from memory.
    EXPECT_FALSE(accounts_->activeAccount());
    EXPECT_FALSE(controller_->DSID());
}

// Every authenticated answer accepts the signed-in account again: the defaults file is written (a new
// file renamed over the old) only when the accepted account changes, not at each answer.
TEST_F(CloudSyncAuthentication, AcceptingTheSameAccountAgainLeavesTheDefaultsFileAlone) {
    // A file renamed over the old one has a different inode, so an unchanged number means no
    // replacement; 0 stands for a file that does not exist.
    auto fileIdentity = [&] {
        struct stat info {};
        return ::stat(pathFor("config/Defaults.plist").c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    signIn(42, "alice");
    controller_->resetAcceptedCredentials();
    const ino_t written = fileIdentity();
    ASSERT_NE(written, ino_t(0));
    controller_->resetAcceptedCredentials();
    controller_->resetAcceptedCredentials();
    EXPECT_EQ(fileIdentity(), written);

    // Another account is written (its name is what shows it: after two rewrites the file may be back
    // on the inode it had at first).
    signIn(7, "bob");
    controller_->resetAcceptedCredentials();
    // A new defaults object has to load the file, so this checks what was written and not what
    // defaults_ holds in memory.
    EXPECT_EQ(NSUserDefaults(pathFor("config/Defaults.plist")).stringForKey(QVCloudSyncLastDSIDText), "bob");
}
