#include "CloudSync/QVAlertCloudSyncErrorHandle.h"
#include "CloudSync/QVCloudSyncErrorAlertDelegate.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSException.h"
#include "Support/FailingFileCalls.h"
#include "SyncTestSupport.h"

namespace {

using Values = QVCloudSyncKeyValueStore::Values;

class CloudSyncEndToEnd : public SyncServerTest {
protected:
    void SetUp() override {
        SyncServerTest::SetUp();
        if (HasFatalFailure()) return;
        alice_ = addAccount("alice");
        signIn(alice_);
        controller_ = makeController();
        controller_->setDelegate(delegate_);
        store_ = std::make_shared<QVCloudSyncKeyValueStore>(controller_);
        // The first exchange has no session yet: the server asks for credentials (-4), the default
        // resolution accepts the signed-in account and sends them. Done here once.
        Completions warmUp;
        store_->dataForKey_completion("warm-up", warmUp.block());
        ASSERT_TRUE(warmUp.waitFor(1));
        ASSERT_TRUE(warmUp.at(0).first);
        ASSERT_TRUE(runMainLoopUntil([&] { return controller_->isIdle(); }));
        runMainLoopUntil([] { return false; }, 0.05);
        delegate_->failures.clear();
    }
    // A value written and read back through a fresh store of the same controller.
    std::optional<std::string> read(const std::string& key) {
        Completions done;
        store_->dataForKey_completion(key, done.block());
        if (!done.waitFor(1)) return std::nullopt;
        auto [success, values] = done.at(0);
        if (!success || !values.contains(key)) return std::nullopt;
        return std::string(values[key].begin(), values[key].end());
    }
    double clampsMoment(double (QVCloudSyncClampsController::*moment)() const) {
        double value = 0;
        controller_->performBlockAndWait([&] { value = (controller_->clampsController().get()->*moment)(); });
        return value;
    }

    // The server's account is made again, so the secret kept here is refused (HTTP 401), and a write
    // is sent: on return the sign-in alert is on show and `refused` waits for the user's answer.
    void remakeAccountAndRefuseAWrite(Completions& refused) {
        alerts_ = std::make_shared<QVCloudSyncErrorAlertDelegate>();
        controller_->setDelegate(alerts_);
        restartServer(stopServer(), /*freshData=*/true);
        ASSERT_FALSE(HasFatalFailure());
        remade_ = addAccount("alice");
        store_->setData_forKey_completion(syncBytes("v"), "k", refused.block());
        ASSERT_TRUE(runMainLoopUntil([&] { return alerts_->shownHandle() != nullptr; }, 15));
        refusal_ = std::dynamic_pointer_cast<QVAlertCloudSyncErrorHandle>(alerts_->shownHandle());
        ASSERT_TRUE(refusal_ && refusal_->alertView());
    }

    Credentials alice_;
    Credentials remade_;
    std::shared_ptr<QVCloudSyncErrorAlertDelegate> alerts_;
    std::shared_ptr<QVAlertCloudSyncErrorHandle> refusal_;
    std::shared_ptr<RecordingSyncDelegate> delegate_ = std::make_shared<RecordingSyncDelegate>();
    std::shared_ptr<QVCloudSyncController> controller_;
    std::shared_ptr<QVCloudSyncKeyValueStore> store_;
};

}  // namespace

TEST_F(CloudSyncEndToEnd, WritesAndReadsThroughTheServerCompletingOncePerCall) {
    Completions done;
    store_->setData_forKey_completion(syncBytes("v1"), "k", done.block());
    store_->setDataAndKeysFromDictionary_completion({{"a", syncBytes("A")}, {"b", syncBytes("B")}}, done.block());
    store_->setData_forKey_completion(std::nullopt, "k", done.block());  // nothing to send: succeeds at once
    ASSERT_TRUE(done.waitFor(3));
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(done.at(i).first) << i;
    EXPECT_EQ(done.at(1).second.size(), 2u);  // a write answers the values written

    Completions read;
    store_->dataForKeys_completion({"k", "a", "missing"}, read.block());
    ASSERT_TRUE(read.waitFor(1));
    auto [success, values] = read.at(0);
    EXPECT_TRUE(success);
    EXPECT_EQ(values, (Values{{"k", syncBytes("v1")}, {"a", syncBytes("A")}}));
    runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(done.count(), 3u);
    EXPECT_TRUE(delegate_->failures.empty()) << delegate_->codes().size();
    EXPECT_TRUE(controller_->isIdle());
}

TEST_F(CloudSyncEndToEnd, TwoTransactionsRunOneAfterTheOther) {
    server_->setLatency(std::chrono::milliseconds(50));
    std::vector<std::string> order;
    std::mutex mutex;
    const size_t base = server_->requestCount();
    auto note = [&](const std::string& what) {
        return [&, what](bool, const Values&) {
            std::lock_guard lock(mutex);
            order.push_back(what + "@" + std::to_string(server_->requestCount() - base));
        };
    };
    store_->setData_forKey_completion(syncBytes("x"), "first", note("set"));
    store_->dataForKey_completion("first", note("get"));
    ASSERT_TRUE(runMainLoopUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 2;
    }));
    // The read was sent only once the write had finished, and it saw the write.
    EXPECT_EQ(order, (std::vector<std::string>{"set@1", "get@2"}));
    EXPECT_EQ(read("first"), "x");
}

TEST_F(CloudSyncEndToEnd, AStaleWriteMergesTheServerVersionAndIsSentOnceMore) {
    Completions first;
    store_->setData_forKey_completion(syncBytes("from A"), "shared", first.block());
    ASSERT_TRUE(first.waitFor(1));
    // Another machine's store (no versions known) writes the same key.
    auto other = std::make_shared<QVCloudSyncKeyValueStore>(makeController());
    const size_t before = server_->requestCount();
    Completions second;
    other->setData_forKey_completion(syncBytes("from B"), "shared", second.block());
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_TRUE(second.at(0).first);
    EXPECT_EQ(server_->requestCount() - before, 2u);  // 1198, then the write with the server's version
    runMainLoopUntil([] { return false; }, 0.1);
    EXPECT_EQ(second.count(), 1u);
    EXPECT_EQ(read("shared"), "from B");
}

// One row per status and transport result: what the delegate hears, what the clamps hold, how the
// key-value store's call ends.
TEST_F(CloudSyncEndToEnd, StatusTableAgainstTheServer) {
    struct Row {
        const char* name;
        std::optional<SyncFaults::Fault> fault;
        std::vector<int64_t> heard;
        bool completes;        // the call completes without further help
        bool success;
        bool networkingBlocked;
        double backOff;        // seconds of server back-off the clamps hold (0: none)
        bool disabled;
    };
    const Row rows[] = {
        {"1101", SyncFaults::Fault{SyncFaults::Kind::UnsupportedClient}, {QVCloudSyncErrorKillSwitch}, true, false, true, 0, false},
        {"511", SyncFaults::Fault{SyncFaults::Kind::NetworkAuthentication}, {QVCloudSyncErrorKillSwitch}, true, false, true, 0, true},
        {"-4 without a recent acceptance", SyncFaults::Fault{SyncFaults::Kind::Authentication},
         {QVCloudSyncErrorStoreAccountSessionExpired}, true, true, false, 0, false},
        {"-2", SyncFaults::Fault{SyncFaults::Kind::Validation}, {QVCloudSyncErrorServerClamp}, false, false, false, 60, false},
        {"-3", SyncFaults::Fault{SyncFaults::Kind::Generic}, {QVCloudSyncErrorServerClamp}, false, false, false, 10, false},
        {"1197", SyncFaults::Fault{SyncFaults::Kind::Backoff, 30}, {QVCloudSyncErrorServerClamp}, false, false, false, 30, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        controller_->reset();
        controller_->setEnabled(true);
        delegate_->failures.clear();
        server_->faults().force({*row.fault});
        Completions done;
        store_->setData_forKey_completion(syncBytes(row.name), "status", done.block());
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate_->failures.size() >= row.heard.size(); }));
        if (row.completes) {
            ASSERT_TRUE(done.waitFor(1));
            EXPECT_EQ(done.at(0).first, row.success);
        } else {
            runMainLoopUntil([] { return false; }, 0.2);
            EXPECT_EQ(done.count(), 0u);  // a clamp refusal is retried, not reported
        }
        EXPECT_EQ(delegate_->codes(), row.heard);
        const double now = NSDate::date().timeIntervalSinceReferenceDate();
        EXPECT_EQ(clampsMoment(&QVCloudSyncClampsController::networkingBlockedUntil) > now, row.networkingBlocked);
        const double backOff = clampsMoment(&QVCloudSyncClampsController::backOffUntil);
        if (row.backOff > 0) {
            EXPECT_NEAR(backOff - now, row.backOff, 2);
            EXPECT_NEAR(delegate_->failures.at(0).retrySeconds(), row.backOff, 0.01);
            // Once the back-off is over the retried call goes through and completes once.
            controller_->reset();
            MonotonicClock::advanceSeconds(row.backOff * 1.01 + 0.1);
            ASSERT_TRUE(done.waitFor(1));
            EXPECT_TRUE(done.at(0).first);
        }
        EXPECT_EQ(controller_->isEnabled(), !row.disabled);
        runMainLoopUntil([&] { return controller_->isIdle(); });
        EXPECT_LE(done.count(), 1u);
    }
}

TEST_F(CloudSyncEndToEnd, TransportFailures) {
    // Credentials the server refuses.
    auto wrong = alice_;
    wrong.secret = "not the secret";
    signIn(wrong);
    server_->faults().force({{SyncFaults::Kind::Authentication}});
    Completions refused;
    store_->setData_forKey_completion(syncBytes("x"), "k", refused.block());
    ASSERT_TRUE(refused.waitFor(1));
    EXPECT_FALSE(refused.at(0).first);
    ASSERT_TRUE(runMainLoopUntil([&] { return !delegate_->failures.empty() && delegate_->failures.back().code == QVCloudSyncErrorUserEnteredWrongCredentials; }));
    // The cancelled sign-in back-off now holds every opt-in transaction for a day.
    double backOff = clampsMoment(&QVCloudSyncClampsController::userCancelledSignInBackOffUntil);
    EXPECT_NEAR(backOff - NSDate::date().timeIntervalSinceReferenceDate(), 86400, 5);

    // No server at all: the unknown error, and the call ends. (The account names that server: its
    // credentials go to no other.)
    controller_->reset();
    ASSERT_TRUE(StoreAccountStore::defaultStore()->setActiveAccount(
        StoreAccount{alice_.identifier, alice_.name, alice_.secret, "http://127.0.0.1:1"}));
    controller_->setDefaultSetURL(NSURL::URLWithString("http://127.0.0.1:1/sync/set"));
    Completions unreachable;
    store_->setData_forKey_completion(syncBytes("x"), "k", unreachable.block());
    ASSERT_TRUE(unreachable.waitFor(1));
    EXPECT_FALSE(unreachable.at(0).first);
    // The delegate hears of it on the main thread, after the call's completion.
    EXPECT_TRUE(runMainLoopUntil([&] { return delegate_->failures.back().code == QVCloudSyncErrorUnknown; }));
}

TEST_F(CloudSyncEndToEnd, AccountsAcrossSignInSignOutAndAnotherAccount) {
    Completions first;
    store_->setData_forKey_completion(syncBytes("alice's"), "k", first.block());
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(first.at(0).first);
    EXPECT_EQ(controller_->authenticationController()->acceptedDSIDText(), "alice");
    // The first exchange's acceptance lets opt-in transactions skip the account check for a minute.
    controller_->reset();

    // An account file that cannot be read for a moment says nothing of who is signed in: the
    // exchange fails as any passing failure does, never as a signed-out account.
    {
        const std::string accountFile = StoreAccountStore::defaultStore()->path();
        FailingFileCalls failing([accountFile](FileCall call, const std::string& file) {
            return file == accountFile && (call == FileCall::Stat || call == FileCall::Open) ? EIO : 0;
        });
        Completions unread;
        store_->dataForKey_completion("k", unread.block());
        ASSERT_TRUE(unread.waitFor(1));
        EXPECT_FALSE(unread.at(0).first);
        ASSERT_TRUE(runMainLoopUntil([&] { return !delegate_->codes().empty(); }));
        EXPECT_EQ(delegate_->codes().back(), QVCloudSyncErrorUnknown);
    }
    EXPECT_EQ(controller_->authenticationController()->acceptedDSIDText(), "alice");

    // Signed out: refused with the logged-out error and, by default, cancelled.
    ASSERT_TRUE(StoreAccountStore::defaultStore()->setActiveAccount(std::nullopt));
    Completions signedOut;
    store_->dataForKey_completion("k", signedOut.block());
    ASSERT_TRUE(signedOut.waitFor(1));
    EXPECT_FALSE(signedOut.at(0).first);
    EXPECT_EQ(delegate_->codes().back(), QVCloudSyncErrorStoreAccountLoggedOut);

    // Another account: cancelled by default, the accepted account stays...
    auto bob = addAccount("bob");
    signIn(bob);
    Completions mismatch;
    store_->dataForKey_completion("k", mismatch.block());
    ASSERT_TRUE(mismatch.waitFor(1));
    EXPECT_FALSE(mismatch.at(0).first);
    EXPECT_EQ(delegate_->codes().back(), QVCloudSyncErrorStoreAccountMismatch);
    EXPECT_EQ(controller_->authenticationController()->acceptedDSIDText(), "alice");

    // ...until the user chooses it: then Bob reads his own (empty) data, never Alice's.
    delegate_->resolution = QVCloudSyncErrorResolutionRetry;
    Completions chosen;
    store_->dataForKey_completion("k", chosen.block());
    ASSERT_TRUE(chosen.waitFor(1, 15));
    EXPECT_TRUE(chosen.at(0).first);
    EXPECT_TRUE(chosen.at(0).second.empty());
    EXPECT_EQ(controller_->authenticationController()->acceptedDSIDText(), "bob");
}

// An answer accepts the account its request went for. Another account signed in on the device while
// the request was out is not accepted by it: its data syncs only once the user chooses it.
TEST_F(CloudSyncEndToEnd, AnAnswerAcceptsTheAccountItsRequestWentForNotOneSignedInMeanwhile) {
    auto bob = addAccount("bob");
    // The warm-up's acceptance lets opt-in transactions skip the account check for a minute.
    controller_->reset();
    server_->setLatency(std::chrono::milliseconds(300));
    const size_t before = server_->requestCount();
    Completions write;
    store_->setData_forKey_completion(syncBytes("alice's"), "k", write.block());
    ASSERT_TRUE(runMainLoopUntil([&] { return server_->requestCount() > before; }));
    signIn(bob);
    ASSERT_TRUE(write.waitFor(1));
    EXPECT_TRUE(write.at(0).first);
    EXPECT_EQ(controller_->authenticationController()->acceptedDSIDText(), "alice");

    server_->setLatency(std::chrono::milliseconds(0));
    Completions next;
    store_->dataForKey_completion("k", next.block());
    ASSERT_TRUE(next.waitFor(1));
    EXPECT_FALSE(next.at(0).first);
    ASSERT_FALSE(delegate_->codes().empty());
    EXPECT_EQ(delegate_->codes().back(), QVCloudSyncErrorStoreAccountMismatch);
}

TEST_F(CloudSyncEndToEnd, RefusalsBeforeSending) {
    Completions disabled;
    controller_->setEnabled(false);
    store_->dataForKey_completion("k", disabled.block());
    ASSERT_TRUE(disabled.waitFor(1));
    EXPECT_FALSE(disabled.at(0).first);
    ASSERT_TRUE(runMainLoopUntil([&] { return !delegate_->failures.empty(); }));
    EXPECT_EQ(delegate_->codes(), std::vector<int64_t>{QVCloudSyncErrorDisabled});
    controller_->setEnabled(true);

    EXPECT_THROW(QVCloudSyncKeyValueStore(), NSException);
}

// Calls queued behind one whose account error waits for the user (an alert still showing) end with
// it when the error is cancelled, by the user or by the default rule: each call completes once, NO.
TEST_F(CloudSyncEndToEnd, CallsWaitingBehindAnAccountErrorCompleteOnceWhenItIsCancelled) {
    // Holds every failure for the test to resolve, as an alert waiting for the user does.
    class HoldingDelegate : public QVCloudSyncControllerDelegate {
    public:
        std::vector<QVCloudSyncError> failures;
        std::optional<bool> cloudSyncController_transactionDidFailWithError(QVCloudSyncController&,
                                                                          const QVCloudSyncError& error) override {
            failures.push_back(error);
            return true;
        }
    };
    const auto bob = addAccount("bob");
    struct Case {
        const char* name;
        bool signedOut;
        QVCloudSyncErrorResolution resolution;
        int64_t code;
    };
    const Case cases[] = {
        {"another account, default rule", false, QVCloudSyncErrorResolutionDefault, QVCloudSyncErrorStoreAccountMismatch},
        {"another account, user cancels", false, QVCloudSyncErrorResolutionCancel, QVCloudSyncErrorStoreAccountMismatch},
        {"signed out, default rule", true, QVCloudSyncErrorResolutionDefault, QVCloudSyncErrorStoreAccountLoggedOut},
        {"signed out, user cancels", true, QVCloudSyncErrorResolutionCancel, QVCloudSyncErrorStoreAccountLoggedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedOut) {
            ASSERT_TRUE(StoreAccountStore::defaultStore()->setActiveAccount(std::nullopt));
        } else {
            signIn(bob);
        }
        auto holding = std::make_shared<HoldingDelegate>();
        controller_->setDelegate(holding);
        // No recent acceptance: the account is checked before the call is sent.
        controller_->reset();
        Completions done;
        store_->dataForKey_completion("k", done.block());
        ASSERT_TRUE(runMainLoopUntil([&] { return !holding->failures.empty(); }));
        EXPECT_EQ(holding->failures.front().code, c.code);
        // The clamps cleared (a settings change does it), two more calls queue behind the first.
        controller_->reset();
        store_->setData_forKey_completion(syncBytes("v"), "k", done.block());
        store_->dataForKeys_completion({"a", "b"}, done.block());
        ASSERT_TRUE(runMainLoopUntil([&] {
            size_t pending = 0;
            controller_->performBlockAndWait([&] { pending = controller_->pendingTransactions().size(); });
            return pending == 3;
        }));
        EXPECT_EQ(done.count(), 0u);
        controller_->resolveError_resolution(holding->failures.front(), c.resolution);
        ASSERT_TRUE(done.waitFor(3, 10)) << done.count() << " of 3 completed";
        runMainLoopUntil([] { return false; }, 0.3);
        EXPECT_EQ(done.count(), 3u);
        for (size_t i = 0; i < done.count(); ++i) EXPECT_FALSE(done.at(i).first) << i;
        ASSERT_TRUE(runMainLoopUntil([&] { return controller_->isIdle(); }));
    }
}

// The server's account was made again, so the secret kept here is refused (HTTP 401). The user is
// told (the sign-in alert) and the call waits for the answer; signed in again and accepted, the call
// goes through at once, and later calls are not held back by the failed sign-in.
TEST_F(CloudSyncEndToEnd, RefusedCredentialsAskTheUserToSignInAgain) {
    Completions refused;
    remakeAccountAndRefuseAWrite(refused);
    ASSERT_FALSE(HasFatalFailure());
    auto handle = refusal_;
    EXPECT_EQ(handle->error().code, QVCloudSyncErrorUserEnteredWrongCredentials);
    EXPECT_EQ(handle->title(), QVAlertCloudSyncErrorHandle::localizedText("Bookmark_Sync_Authorization_Title"));
    EXPECT_EQ(handle->message(), QVAlertCloudSyncErrorHandle::localizedText("Bookmark_Sync_Credentials_Refused"));
    EXPECT_FALSE(handle->message().empty());
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(refused.count(), 0u) << "the call waits for the user's answer";

    signIn(remade_);
    auto alert = handle->alertView();
    handle->alertView_clickedButtonAtIndex(alert.get(), alert->firstOtherButtonIndex());
    ASSERT_TRUE(refused.waitFor(1, 10));
    EXPECT_TRUE(refused.at(0).first);
    EXPECT_EQ(read("k"), "v");
    EXPECT_FALSE(alerts_->shownHandle());
}

// "Sign In" chosen without signing in again (the refused secret is still the one kept here): the call
// is refused once more, and the alert does not come back at once, again and again. The call waits,
// and goes through by itself once the account is signed in again on this machine.
TEST_F(CloudSyncEndToEnd, SignInChosenWithoutSigningInAgainWaitsForTheSignIn) {
    Completions refused;
    remakeAccountAndRefuseAWrite(refused);
    ASSERT_FALSE(HasFatalFailure());
    auto handle = refusal_;
    // The alert says how to sign in again.
    EXPECT_NE(handle->message().find("sync-tool sign-in"), std::string::npos) << handle->message();
    const size_t requestsBefore = server_->requestCount();
    auto alert = handle->alertView();
    handle->alertView_clickedButtonAtIndex(alert.get(), alert->firstOtherButtonIndex());

    ASSERT_TRUE(runMainLoopUntil([&] { return alerts_->isWaitingForSignIn(); }, 10));
    runMainLoopUntil([] { return false; }, 0.5);
    EXPECT_FALSE(alerts_->shownHandle()) << "the alert came back with nothing changed";
    EXPECT_EQ(refused.count(), 0u) << "the call waits for the sign-in";
    EXPECT_LE(server_->requestCount(), requestsBefore + 1);  // one more refusal, then nothing

    signIn(remade_);
    ASSERT_TRUE(refused.waitFor(1, 10));
    EXPECT_TRUE(refused.at(0).first);
    EXPECT_EQ(read("k"), "v");
    EXPECT_FALSE(alerts_->isWaitingForSignIn());
    EXPECT_FALSE(alerts_->shownHandle());
}
