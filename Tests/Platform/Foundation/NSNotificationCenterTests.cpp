/*
 * Exercises registration, delivery and removal in a notification centre, from plain name and
 * sender filters to block observers bound to a queue. Callbacks made by record() append to the
 * fixture's calls list, and a test posts, then compares that list with the expected one, so both
 * the receivers and their order are checked. Delivery without a queue happens inside the post
 * call, which is why most results can be read straight after it. Observers tied to a queue need
 * the main loop or a wait before their effects can be checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSThread.h"
#include "Support/RunLoopTestSupport.h"

namespace {

class Sender : public NSObject {};

// A private centre per test keeps registrations of one test from reaching another.
class NotificationCenterTest : public ::testing::Test {
protected:
    std::shared_ptr<NSNotificationCenter> center = std::make_shared<NSNotificationCenter>();
    // Entries read who:name in order of delivery, so one comparison also catches a receiver that
    // should have stayed silent.
    std::vector<std::string> calls;

    NSNotificationCenter::Callback record(const std::string& who) {
        // The label is captured by copy because the string passed in is usually a temporary, while
        // the callback lives on in the centre.
        return [this, who](const NSNotification& note) { calls.push_back(who + ":" + note.name()); };
    }
};

TEST_F(NotificationCenterTest, MatchesByNameAndBySender) {
    auto sender = std::make_shared<Sender>();
    auto other = std::make_shared<Sender>();
    // The addresses of these integers serve as observer identities; their values are not used.
    // Separate variables are needed so that a removal can tell the registrations apart.
    int byName = 0, bySender = 0, byBoth = 0, anything = 0;
    center->addObserver_selector_name_object(&byName, record("byName"), "Retrieved", nullptr);
    center->addObserver_selector_name_object(&bySender, record("bySender"), "", sender.get());
    center->addObserver_selector_name_object(&byBoth, record("byBoth"), "Retrieved", sender.get());
    center->addObserver_selector_name_object(&anything, record("anything"), "", nullptr);

    struct Case {
        std::string name;
        std::shared_ptr<NSObject> object;
        std::vector<std::string> expected;
    };
    // Expected entries follow the order of registration. A post of Retrieved from other fails the
    // sender test of bySender and byBoth, which leaves byName and anything; a post without a
    // sender fails it in the same way.
    std::vector<Case> cases = {
        {"Retrieved", sender, {"byName:Retrieved", "bySender:Retrieved", "byBoth:Retrieved", "anything:Retrieved"}},
        {"Retrieved", other, {"byName:Retrieved", "anything:Retrieved"}},
        {"Retrieved", nullptr, {"byName:Retrieved", "anything:Retrieved"}},
        {"Other", sender, {"bySender:Other", "anything:Other"}},
        {"Other", nullptr, {"anything:Other"}},
    };
    for (const auto& c : cases) {
        calls.clear();
        center->postNotificationName_object(c.name, c.object);
        EXPECT_EQ(calls, c.expected) << c.name << " from " << (c.object ? "a sender" : "nobody");
    }
}

TEST_F(NotificationCenterTest, AnswersWhetherAPostWouldBeHeard) {
    auto sender = std::make_shared<Sender>();
    auto other = std::make_shared<Sender>();
    EXPECT_FALSE(center->hasObserversForName_object("Saved", sender.get()));
    int observer = 0;
    center->addObserver_selector_name_object(&observer, record("observer"), "Saved", sender.get());
    struct Case {
        std::string name;
        const NSObject* object;
        bool heard;
    };
    // An observer bound to a sender is not heard for another sender, nor for a post with none, so
    // the null case is false just as the case with other is.
    const Case cases[] = {
        {"Saved", sender.get(), true}, {"Saved", other.get(), false}, {"Saved", nullptr, false}, {"Changed", sender.get(), false}};
    for (const auto& c : cases)
        EXPECT_EQ(center->hasObserversForName_object(c.name, c.object), c.heard) << c.name << (c.object == sender.get() ? " from the sender" : "");
    // A post heard is a post delivered; after the removal neither.
    center->postNotificationName_object("Saved", sender);
    // The single entry also shows that the queries above called no callback, since calls was not
    // cleared after them.
    EXPECT_EQ(calls, std::vector<std::string>{"observer:Saved"});
    center->removeObserver(&observer);
    EXPECT_FALSE(center->hasObserversForName_object("Saved", sender.get()));
}

TEST_F(NotificationCenterTest, CarriesObjectAndUserInfo) {
    auto sender = std::make_shared<Sender>();
    NSNotification received;
    int observer = 0;
    // The callback copies the notification, because the reference it gets need not outlive the
    // post. The copy must still give access to the sender and the user info afterwards.
    center->addObserver_selector_name_object(
        &observer, [&](const NSNotification& note) { received = note; }, "Changed", nullptr);
    center->postNotificationName_object_userInfo("Changed", sender, Value::dictionary({{"count", 3}}));
    EXPECT_EQ(received.name(), "Changed");
    EXPECT_EQ(received.object(), sender);
    EXPECT_EQ(received.userInfo()["count"].integerValue(), 3);
}

TEST_F(NotificationCenterTest, RemovalByObserverNameAndSender) {
    auto sender = std::make_shared<Sender>();
    int first = 0, second = 0;
    center->addObserver_selector_name_object(&first, record("first"), "A", nullptr);
    center->addObserver_selector_name_object(&first, record("first"), "B", nullptr);
    center->addObserver_selector_name_object(&first, record("firstFromSender"), "A", sender.get());
    center->addObserver_selector_name_object(&second, record("second"), "A", nullptr);

    // Naming the sender removes just the firstFromSender registration. The one that first made for
    // A without a sender stays, so the next post still yields first:A.
    center->removeObserver_name_object(&first, "A", sender.get());
    center->postNotificationName_object("A", sender);
    EXPECT_EQ(calls, (std::vector<std::string>{"first:A", "second:A"}));

    calls.clear();
    // Now first loses its remaining registration for A but keeps the one for B. The posts of A and
    // then B therefore give second:A and first:B.
    center->removeObserver_name_object(&first, "A", nullptr);
    center->postNotificationName_object("A", nullptr);
    center->postNotificationName_object("B", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"second:A", "first:B"}));

    calls.clear();
    center->removeObserver(&first);
    center->removeObserver(&second);
    center->postNotificationName_object("A", nullptr);
    center->postNotificationName_object("B", nullptr);
    EXPECT_TRUE(calls.empty());
}

TEST_F(NotificationCenterTest, ObserversAddedOrRemovedDuringAPost) {
    int remover = 0, victim = 0, adder = 0, late = 0;
    // The order of registration matters here: remover comes before victim, so on the first post
    // victim is gone before its turn. A centre that delivered from a fixed copy of the list
    // without checking for removals would still call it.
    center->addObserver_selector_name_object(
        &remover, [&](const NSNotification&) { center->removeObserver(&victim); }, "N", nullptr);
    center->addObserver_selector_name_object(
        &adder,
        [&](const NSNotification&) {
            // An observer added during a post must wait for the next one, even though the list is
            // still being worked through.
            center->addObserver_selector_name_object(&late, record("late"), "N", nullptr);
            center->removeObserver(&adder);
        },
        "N", nullptr);
    center->addObserver_selector_name_object(&victim, record("victim"), "N", nullptr);
    // An observer that removes itself while being called.
    int self = 0;
    center->addObserver_selector_name_object(
        &self,
        [&](const NSNotification& note) {
            calls.push_back("self:" + note.name());
            center->removeObserver(&self);
        },
        "N", nullptr);

    center->postNotificationName_object("N", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"self:N"}));  // the victim was removed, `late` came too late
    calls.clear();
    // On this post remover runs again and removes victim a second time, which has to be harmless.
    // Both adder and self are gone, which leaves late as the one that records.
    center->postNotificationName_object("N", nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"late:N"}));
}

TEST_F(NotificationCenterTest, BlockObserversRunOnTheirQueue) {
    std::atomic<bool> onPostingThread{false};
    std::atomic<bool> onMain{false};
    std::atomic<bool> mainRan{false};
    std::atomic<int> queueRuns{0};
    auto queue = std::make_shared<NSOperationQueue>();
    // With no queue the block runs on whichever thread posts. Posting from a separate thread makes
    // that visible, since the flag is then true only if the block ran off the main thread.
    auto direct = center->addObserverForName_object_queue_usingBlock(
        "N", nullptr, nullptr, [&](const NSNotification&) { onPostingThread = !NSThread::isMainThread(); });
    auto main = center->addObserverForName_object_queue_usingBlock(
        "N", nullptr, NSOperationQueue::mainQueue(), [&](const NSNotification&) {
            // This flag is stored before mainRan, so once the loop below sees mainRan the value of
            // onMain is already settled.
            onMain = NSThread::isMainThread();
            mainRan = true;
        });
    auto other = center->addObserverForName_object_queue_usingBlock(
        "N", nullptr, queue, [&](const NSNotification&) {
            if (NSOperationQueue::currentQueue() == queue) ++queueRuns;
        });

    std::thread poster([&] { center->postNotificationName_object("N", nullptr); });
    poster.join();
    // No wait is needed beyond the join, because the direct block has finished by the time the
    // post returns on the poster thread.
    EXPECT_TRUE(onPostingThread);
    EXPECT_TRUE(runMainLoopUntil([&] { return mainRan.load(); }));
    EXPECT_TRUE(onMain);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queueRuns, 1);

    // Posted on the main thread, a main-queue observer runs at once.
    mainRan = false;
    // No run loop turns between this post and the check, so a block that was merely queued for the
    // main thread would fail it.
    center->postNotificationName_object("N", nullptr);
    EXPECT_TRUE(mainRan);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queueRuns, 2);

    // Tokens remove their block observers.
    center->removeObserver(direct.get());
    center->removeObserver(main.get());
    center->removeObserver(other.get());
    mainRan = false;
    onPostingThread = false;
    center->postNotificationName_object("N", nullptr);
    // The wait gives a block that was wrongly queued the time to run, so the unchanged count of 2
    // means something.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(mainRan);
    EXPECT_FALSE(onPostingThread);
    EXPECT_EQ(queueRuns, 2);
}

TEST(NSNotificationCenter, DefaultCenterIsShared) {
    EXPECT_EQ(NSNotificationCenter::defaultCenter(), NSNotificationCenter::defaultCenter());
    // Without this check, two null results would also pass as the same centre.
    EXPECT_NE(NSNotificationCenter::defaultCenter(), nullptr);
}

}  // namespace
