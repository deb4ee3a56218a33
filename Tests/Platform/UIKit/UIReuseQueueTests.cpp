/*
 * Runs one reuse queue with a limit of two through a single chain of enqueue, dequeue, factory and
 * clear calls. The checks read counters and queue contents left by earlier lines, so the order of
 * the steps matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UIKit/UIReuseQueue.h"

namespace {
struct Waiting {
    std::string name;
    int prepared = 0;
    void prepareForReuse() { ++prepared; }
};
} // namespace

TEST(UIReuseQueue, HandsOutTheLastViewInPreparedThenMakesNewOnesUpToItsLimit) {
    UIReuseQueue<Waiting> queue(2);
    EXPECT_EQ(queue.dequeue("a"), nullptr) << "nothing waits and nothing is registered";
    int made = 0;
    queue.registerFactory("a", [&] {
        ++made;
        return std::make_shared<Waiting>(Waiting{"new", 0});
    });
    auto first = std::make_shared<Waiting>(Waiting{"first", 0});
    auto second = std::make_shared<Waiting>(Waiting{"second", 0});
    EXPECT_TRUE(queue.enqueue("a", first));
    EXPECT_TRUE(queue.enqueue("a", second));
    EXPECT_FALSE(queue.enqueue("a", std::make_shared<Waiting>())) << "over the limit";
    EXPECT_TRUE(queue.enqueue("b", std::make_shared<Waiting>())) << "the limit is per key";
    EXPECT_EQ(queue.waitingCount("a"), 2u);

    // Waiting objects come back last in, first out, and each is prepared on its way out. The
    // factory is not asked while something still waits, hence made stays 0 until the third
    // dequeue.
    EXPECT_EQ(queue.dequeue("a"), second);
    EXPECT_EQ(second->prepared, 1);
    EXPECT_EQ(queue.dequeue("a"), first);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(queue.dequeue("a")->name, "new");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(queue.dequeueWaiting("a"), nullptr) << "only waiting views, never a new one";

    queue.enqueue("a", first);
    // The predicate chooses the keys to empty: b loses its one object, a keeps the one just put
    // back.
    queue.clear([](const std::string& key) { return key == "b"; });
    EXPECT_EQ(queue.waitingCount("b"), 0u);
    EXPECT_EQ(queue.waitingCount("a"), 1u);
    queue.registerFactory("a", nullptr);
    queue.clear();
    EXPECT_EQ(queue.dequeue("a"), nullptr);
    EXPECT_FALSE(queue.hasFactory("a"));
}
