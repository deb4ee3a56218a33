/*
 * Four threads work on one shared StressLabel and on the process-wide class, method, association
 * and observation tables, so that reads and changes of each table overlap. Each round registers a
 * class, may install or remove an override of weight, sets associations, then adds, triggers and
 * removes an observation. A worker only raises an atomic flag when something is wrong; the main
 * thread checks it after joining them all.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSObject.h"
#include "ObjC/AssociatedObjects.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"

namespace {

class StressView : public NSObject {
public:
    int level() const { return level_; }
    void setLevel(int level) {
        objc::KeyValueChange change(*this, "level");
        level_.store(level);
    }
    int weight() const {
        // An implementation installed in the method table goes first, and 1 is the answer without
        // one. A caller therefore sees either 1 or, while the test's override is in, 2.
        if (auto imp = objc::lookup<&StressView::weight>(this, "weight")) return (*imp)(*this);
        return 1;
    }

private:
    std::atomic<int> level_{0};
};
class StressLabel : public StressView {};

class StressObserver : public NSObject {
public:
    std::atomic<int> seen{0};
    void observeValueForKeyPath_ofObject_change_context(const std::string&, NSObject*, const Value&, void*) override {
        // Changes made by other threads to the shared object can arrive here too, so the counter
        // is atomic.
        ++seen;
    }
};

// Only the address serves as the association key; the value is not read.
char tagKey;

}  // namespace

OBJC_REGISTER_CLASS(StressView, NSObject).property("level", &StressView::level, &StressView::setLevel);
OBJC_REGISTER_CLASS(StressLabel, StressView);

// Classes, methods, associations and observations changed and read from several threads at once.
TEST(RuntimeStress, TablesStayConsistentUnderConcurrentUse) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    auto shared = std::make_shared<StressLabel>();
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto observer = std::make_shared<StressObserver>();
            // Each thread cycles through 16 class names, 64 over the four threads, so from round
            // 16 on it registers names that already exist.
            for (int i = 0; i < kRounds; ++i) {
                // Registry: new name-only classes next to lookups of typed ones.
                objc::registerClass("StressDynamic" + std::to_string(t) + "_" + std::to_string(i % 16),
                                    OBJC_CLASS(StressView));
                if (shared->className() != "StressLabel" || !shared->isKindOfClass("StressView")) failed = true;

                // Methods: install and remove while other threads call through the table.
                if (i % 50 == 0)
                    objc::installMethod<int(const StressView&)>(OBJC_CLASS(StressLabel), "weight",
                                                                [](const StressView&) { return 2; });
                // An empty IMP takes the override out. Each thread installs in rounds 0, 50, 100
                // and so on, and removes in rounds 25, 75, 125 and so on.
                if (i % 50 == 25) objc::installMethod(OBJC_CLASS(StressLabel), "weight", objc::IMP());
                int weight = shared->weight();
                // The threads run out of step, so another one may have just changed the override:
                // both values are right here.
                if (weight != 1 && weight != 2) failed = true;

                // Associations on a shared object and on short-lived ones.
                objc_setAssociatedObject(shared.get(), &tagKey, Value(i));
                (void)objc_getAssociatedObject(shared.get(), &tagKey);
                auto temporary = std::make_shared<StressView>();
                objc_setAssociatedObject(temporary.get(), &tagKey, Value(shared));

                // Observations added, notified and removed concurrently.
                shared->addObserver_forKeyPath_options_context(observer.get(), "level", NSKeyValueObservingOptionNew,
                                                               nullptr);
                shared->setValue_forKey(i, "level");
                shared->removeObserver_forKeyPath(observer.get(), "level");
            }
            if (observer->seen.load() < kRounds) failed = true;  // at least its own changes
        });
    }
    for (auto& thread : threads) thread.join();
    // Whatever order the threads' last installs and removals came in, this leaves no override, so
    // the final weight must be 1.
    objc::installMethod(OBJC_CLASS(StressLabel), "weight", objc::IMP());
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(shared->weight(), 1);
}
