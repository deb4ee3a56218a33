/*
 * Follows key-value observing from registration to removal, using an observed object with one key
 * that announces its own changes and one that does not, and an observer that stores what it is
 * told. A change opened in the setter or made through setValue_forKey arrives at the observer as a
 * dictionary, and the tests that look inside compare it whole, so an extra entry fails as surely
 * as a missing one. Later tests remove an observer in the middle of a delivery, destroy either
 * side of a registration, and change the key from four threads.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "Foundation/NSException.h"
#include "Foundation/NSObject.h"
#include "ObjC/ObjCClass.h"

namespace {

class KVOReachability : public NSObject {
public:
    bool isOnline() const { return online_; }
    // A setter that tells observers itself, as classes do for properties set directly.
    void setIsOnline(bool online) {
        // Lives until the setter returns, so its construction and destruction bracket the
        // assignment. The tests expect the old value from before that assignment and the new one
        // from after it, so it has to stay ahead of the write.
        objc::KeyValueChange change(*this, "isOnline");
        online_ = online;
    }
    int quality() const { return quality_; }
    void setQuality(int q) { quality_ = q; }  // observable only through setValue_forKey

private:
    bool online_ = false;
    int quality_ = 0;
};

struct Notification {
    std::string keyPath;
    // A plain pointer that does not keep the observed object alive; the tests only compare its
    // address.
    NSObject* object;
    Value change;
    void* context;
};

class ObservationRecorder : public NSObject {
public:
    std::vector<Notification> received;
    std::function<void()> onNotify;
    void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                        const Value& change, void* context) override {
        received.push_back({keyPath, object, change, context});
        // Runs after the notification is stored, so a callback that removes observers does not
        // lose the record. The check matters because calling an empty std::function throws.
        if (onNotify) onNotify();
    }
};

// Only the address is used, as a context that can be recognised when it comes back; the value is
// never read.
int contextTag;

}  // namespace

OBJC_REGISTER_CLASS(KVOReachability, NSObject)
    .property("isOnline", &KVOReachability::isOnline, &KVOReachability::setIsOnline)
    .property("quality", &KVOReachability::quality, &KVOReachability::setQuality);

TEST(KeyValueObserving, DeliversNewOldAndInitialValuesOncePerChange) {
    auto reachability = std::make_shared<KVOReachability>();
    auto recorder = std::make_shared<ObservationRecorder>();
    reachability->addObserver_forKeyPath_options_context(
        recorder.get(), "isOnline",
        NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld | NSKeyValueObservingOptionInitial, &contextTag);
    ASSERT_EQ(recorder->received.size(), 1u);  // the initial notification carries only the new value
    EXPECT_EQ(recorder->received[0].change,
              Value::dictionary({{"kind", 1}, {"new", false}}));

    reachability->setIsOnline(true);                       // the setter's own notification
    reachability->setValue_forKey(false, "isOnline");       // through the setter: still one notification
    reachability->setValue_forKey(3, "quality");            // unobserved key
    // One initial notification, one from the direct setter and one from setValue_forKey. A fourth
    // would mean that the setter and setValue_forKey had both announced the same change, or that
    // the unobserved key got through.
    ASSERT_EQ(recorder->received.size(), 3u);
    EXPECT_EQ(recorder->received[1].change, Value::dictionary({{"kind", 1}, {"new", true}, {"old", false}}));
    EXPECT_EQ(recorder->received[2].change, Value::dictionary({{"kind", 1}, {"new", false}, {"old", true}}));
    EXPECT_EQ(recorder->received[2].keyPath, "isOnline");
    EXPECT_EQ(recorder->received[2].object, reachability.get());
    EXPECT_EQ(recorder->received[2].context, &contextTag);

    reachability->removeObserver_forKeyPath(recorder.get(), "isOnline");
    // The value really goes from false to true here, so an unchanged count can only come from the
    // removal.
    reachability->setIsOnline(true);
    EXPECT_EQ(recorder->received.size(), 3u);
    // Removing a registration that is already gone throws instead of being ignored, so additions
    // and removals have to be paired.
    EXPECT_THROW(reachability->removeObserver_forKeyPath(recorder.get(), "isOnline"), NSException);
}

TEST(KeyValueObserving, PriorNotificationsAndChangesThroughSetValue) {
    auto reachability = std::make_shared<KVOReachability>();
    auto recorder = std::make_shared<ObservationRecorder>();
    reachability->addObserver_forKeyPath_options_context(
        recorder.get(), "quality", NSKeyValueObservingOptionPrior | NSKeyValueObservingOptionOld, nullptr);
    // setQuality announces nothing, so both notifications come from setValue_forKey: one before
    // the write and one after it.
    reachability->setValue_forKey(5, "quality");
    ASSERT_EQ(recorder->received.size(), 2u);
    // Both dictionaries carry the old value 0 and neither carries the 5, because the New option
    // was not requested. Only the notificationIsPrior entry tells the two apart.
    EXPECT_EQ(recorder->received[0].change, Value::dictionary({{"kind", 1}, {"notificationIsPrior", true}, {"old", 0}}));
    EXPECT_EQ(recorder->received[1].change, Value::dictionary({{"kind", 1}, {"old", 0}}));
    reachability->removeObserver_forKeyPath_context(recorder.get(), "quality", nullptr);
}

TEST(KeyValueObserving, ObserverRemovedDuringANotificationIsNotCalled) {
    auto reachability = std::make_shared<KVOReachability>();
    auto first = std::make_shared<ObservationRecorder>();
    auto second = std::make_shared<ObservationRecorder>();
    reachability->addObserver_forKeyPath_options_context(first.get(), "isOnline", NSKeyValueObservingOptionNew, nullptr);
    reachability->addObserver_forKeyPath_options_context(second.get(), "isOnline", NSKeyValueObservingOptionNew, nullptr);
    // Relies on observers being told in the order they were added: first is called while second is
    // still waiting, and takes it off before its turn comes.
    first->onNotify = [&] { reachability->removeObserver_forKeyPath(second.get(), "isOnline"); };
    reachability->setIsOnline(true);
    EXPECT_EQ(first->received.size(), 1u);
    EXPECT_TRUE(second->received.empty());
}

TEST(KeyValueObserving, DestroyedObserversAndObjectsLeaveNoRegistrations) {
    auto reachability = std::make_shared<KVOReachability>();
    {
        auto recorder = std::make_shared<ObservationRecorder>();
        // Options of 0 request no values but still give one notification per change, as the count
        // for the stack observer below shows.
        reachability->addObserver_forKeyPath_options_context(recorder.get(), "isOnline", 0, nullptr);
    }
    reachability->setIsOnline(true);  // must not reach the destroyed observer

    // An observer not owned by a shared_ptr is cleaned up by its destructor as well.
    {
        ObservationRecorder onStack;
        reachability->addObserver_forKeyPath_options_context(&onStack, "isOnline", 0, nullptr);
        reachability->setIsOnline(false);
        EXPECT_EQ(onStack.received.size(), 1u);
    }
    reachability->setIsOnline(true);

    auto recorder = std::make_shared<ObservationRecorder>();
    {
        auto observed = std::make_shared<KVOReachability>();
        // Here the observed object dies first and the recorder outlives it, the reverse of the two
        // cases above.
        observed->addObserver_forKeyPath_options_context(recorder.get(), "isOnline", 0, nullptr);
    }
    // A new object at the same address must not inherit the registration.
    auto replacement = std::make_shared<KVOReachability>();
    replacement->setIsOnline(true);
    EXPECT_TRUE(recorder->received.empty());
}

TEST(KeyValueObserving, ChangesFromSeveralThreads) {
    auto reachability = std::make_shared<KVOReachability>();
    std::atomic<int> count{0};
    // Counts atomically instead of using ObservationRecorder, whose vector would be modified by
    // several threads at once without a lock.
    class Counter : public NSObject {
    public:
        explicit Counter(std::atomic<int>& c) : count_(c) {}
        void observeValueForKeyPath_ofObject_change_context(const std::string&, NSObject*, const Value&, void*) override {
            ++count_;
        }
        std::atomic<int>& count_;
    };
    auto counter = std::make_shared<Counter>(count);
    reachability->addObserver_forKeyPath_options_context(counter.get(), "isOnline",
                                                         NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Adding t makes neighbouring threads start on opposite values. Interleaved calls may
            // also write the value already held, and those must notify too.
            for (int i = 0; i < 250; ++i) reachability->setIsOnline((i + t) % 2 == 0);
        });
    for (auto& thread : threads) thread.join();
    // 4 threads times 250 calls gives 1000, whatever the interleaving. The joins above make sure
    // that every call has ended before the count is read.
    EXPECT_EQ(count.load(), 1000);
}
