/*
 * Drives the clamps controller on a clock that the tests move by hand, so waits from fractions of
 * a second up to a year pass without sleeping. A transaction goes through schedule(), which first
 * asks the controller for permission and, once it is given, records the transaction in its rate
 * window; a refusal comes back as an error code with the seconds left to wait. The tests cover the
 * rate windows, the moments that hold transactions back until they pass, and the short windows
 * after a user's acceptance and after an authentication request.
 */
#include <gtest/gtest.h>

#include "CloudSync/QVCloudSyncClampsController.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "ObjC/ObjCClass.h"
#include "Source/CloudSync/CloudSyncTestProcessor.h"

namespace {

// The rate windows are keyed by the processor's registered class name.
class ClampsProcessor : public OptInTestProcessor {
public:
    // True becomes nullopt, not a stored true, so the opt-in cases run with a processor that gives
    // no answer; false is passed on as an explicit answer.
    explicit ClampsProcessor(bool optIn = true) : OptInTestProcessor(optIn ? std::nullopt : std::optional(false)) {}
};
OBJC_REGISTER_CLASS(ClampsProcessor, NSObject);

class CloudSyncClamps : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads now_ at call time, so adding to now_ moves the controller's time at
        // once. It is installed before a test stamps or checks a moment, which keeps all times on
        // one clock.
        clamps_->setClock([this] { return now_; });
    }
    // The same key is repeated because the tests vary how many keys a transaction has, not which
    // ones.
    std::shared_ptr<QVCloudSyncTransaction> transaction(QVCloudSyncTransactionType type = QVCloudSyncTransactionTypeSet,
                                                        size_t keys = 1, bool optIn = true) {
        auto t = QVCloudSyncTransaction::initWithType_domain_URL_keys(type, "d", nullptr, std::vector<std::string>(keys, "k"));
        t->setProcessor(std::make_shared<ClampsProcessor>(optIn));
        return t;
    }
    // The refusal's code, or 0 when the transaction may be scheduled (counted in its window then).
    int64_t schedule(const std::shared_ptr<QVCloudSyncTransaction>& t, double* retrySeconds = nullptr) {
        QVCloudSyncError error;
        if (!clamps_->canScheduleTransaction_error(t, &error)) {
            // Written on a refusal alone: when the transaction passes, the caller's variable keeps
            // the value it had.
            if (retrySeconds) *retrySeconds = error.retrySeconds();
            return error.code;
        }
        // Asking does not count the transaction; this second call does. Without it the window
        // would never fill and the eleventh transaction would pass.
        clamps_->setTimestampForTransaction(t);
        return 0;
    }

    double now_ = 800000000;
    std::shared_ptr<QVCloudSyncClampsController> clamps_ = std::make_shared<QVCloudSyncClampsController>();
};

}  // namespace

TEST_F(CloudSyncClamps, TenTransactionsOfAKindPerThreeSeconds) {
    for (int i = 0; i < 10; ++i) {
        // The first hit falls at 0.1 s and the tenth at 1.0 s, so the eleventh, at the same
        // instant as the tenth, is 0.9 s into the window and has 3 - 0.9 = 2.1 s to wait.
        now_ += 0.1;
        ASSERT_EQ(schedule(transaction()), 0) << i;
    }
    double retry = 0;
    EXPECT_EQ(schedule(transaction(), &retry), QVCloudSyncErrorServerClamp);
    EXPECT_NEAR(retry, 2.1, 1e-6);  // 0.9 s after the window's first
    // Other kinds have windows of their own: another key count, another type.
    EXPECT_EQ(schedule(transaction(QVCloudSyncTransactionTypeSet, 2)), 0);
    EXPECT_EQ(schedule(transaction(QVCloudSyncTransactionTypeGet, 1)), 0);

    now_ += 2.6;  // 3.5 s after the first
    EXPECT_EQ(schedule(transaction()), 0);
    // A newly made transaction finds the window of the earlier ones, since the key comes from the
    // kind of transaction and not from the object. One hit shows that a new window was begun and
    // the ten old hits were dropped.
    const Value& window = clamps_->transactionClamps()[QVCloudSyncClampsController::keyForTransaction(transaction())];
    EXPECT_EQ(window[kQVCloudSyncClampsControllerHitDictionaryHitsKey], Value(1));
}

TEST_F(CloudSyncClamps, MomentsRefuseUntilTheyPass) {
    struct Case {
        const char* name;
        std::function<void(QVCloudSyncClampsController&)> set;
        double after;        // seconds later
        bool optIn;
        int64_t code;        // 0: passes
        double retrySeconds;
    };
    // The wait expected is the length of the block less the time passed: 60 - 10 = 50 for a
    // back-off, 86400 - 5 = 86395 for a cancelled sign-in. Sign-in and account check hold back
    // transactions that need opt-in, while the networking block also stops one that does not.
    const Case cases[] = {
        {"back-off", [](auto& c) { c.backOffForTimeInterval(60); }, 10, true, QVCloudSyncErrorServerClamp, 50},
        {"back-off over", [](auto& c) { c.backOffForTimeInterval(60); }, 61, true, 0, 0},
        {"a shorter back-off keeps the longer",
         [](auto& c) { c.backOffForTimeInterval(60); c.backOffForTimeInterval(10); }, 20, true, QVCloudSyncErrorServerClamp, 40},
        {"cancelled sign-in", [](auto& c) { c.setUserCancelledSignIn(); }, 5, true, QVCloudSyncErrorUserClamp, 86395},
        {"cancelled sign-in, no opt-in", [](auto& c) { c.setUserCancelledSignIn(); }, 5, false, 0, 0},
        {"account check", [](auto& c) { c.setDSIDCheckTimestamp(); }, 1000, true, QVCloudSyncErrorUserClamp, 0},
        {"account check, no opt-in", [](auto& c) { c.setDSIDCheckTimestamp(); }, 1000, false, 0, 0},
        {"networking block", [](auto& c) { c.setNetworkingBlocked(); }, 1000, false, QVCloudSyncErrorNetworkingBlocked, 0},
        {"networking block over", [](auto& c) { c.setNetworkingBlocked(); }, 31536001, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clamps_->reset();
        c.set(*clamps_);
        // The clock is never turned back between cases, so each moment counts from wherever the
        // previous case left it.
        now_ += c.after;
        // Starts at -1 so that a refusal expected to report 0 seconds must really have written
        // that 0.
        double retry = -1;
        EXPECT_EQ(schedule(transaction(QVCloudSyncTransactionTypeSet, 1, c.optIn), &retry), c.code);
        if (c.code != 0) {
            EXPECT_NEAR(retry, c.retrySeconds, 1e-6);
        }
        clamps_->clearTimestampForTransaction(transaction(QVCloudSyncTransactionTypeSet, 1, c.optIn));
    }
    clamps_->reset();
    clamps_->setDSIDCheckTimestamp();
    clamps_->clearDSIDCheckTimestamp();
    EXPECT_EQ(schedule(transaction()), 0);
}

TEST_F(CloudSyncClamps, AcceptanceAndAuthenticationWindows) {
    clamps_->setUserAcceptedSyncTimestamp();
    // The acceptance still counts at exactly 60 s and has lapsed at 61 s, after which its
    // timestamp reads as 0.
    now_ += 60;
    EXPECT_TRUE(clamps_->hasUserRecentlyAcceptedSync());
    now_ += 1;
    EXPECT_FALSE(clamps_->hasUserRecentlyAcceptedSync());
    EXPECT_EQ(clamps_->userAcceptedSyncTimestamp(), 0);

    QVCloudSyncError error;
    EXPECT_FALSE(clamps_->hasAuthenticatedTooRecentlyForTransaction_error(transaction(), &error));  // never asked
    clamps_->setAuthenticationRequest();
    // A quarter of a second into a one-second window leaves 0.75 s; the next step reaches 1.25 s
    // and is past it.
    now_ += 0.25;
    EXPECT_TRUE(clamps_->hasAuthenticatedTooRecentlyForTransaction_error(transaction(), &error));
    EXPECT_EQ(error.code, QVCloudSyncErrorUserClamp);
    EXPECT_NEAR(error.retrySeconds(), 0.75, 1e-6);
    now_ += 1;
    EXPECT_FALSE(clamps_->hasAuthenticatedTooRecentlyForTransaction_error(transaction(), &error));
}
