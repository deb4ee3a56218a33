#include "System/FreePageGiveBack.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The give-back's actions, played by hand: the heap's figures are set by the test, and a give-back
// that comes due is held until the test lets it run.
struct GiveBackFixture {
    FreePageGiveBack::HeapFigures heap{8 << 20, 4 << 20, 6 << 20};
    int givenBack = 0;
    std::vector<std::function<void()>> pending;
    FreePageGiveBack giveBack{{[this] { return heap; }, [this] { ++givenBack; },
                               [this](std::function<void()> due) { pending.push_back(std::move(due)); }}};

    // Runs the one give-back that is due; answers whether it gave pages back.
    bool runDue() {
        EXPECT_EQ(pending.size(), 1u);
        if (pending.empty()) return false;
        auto due = std::move(pending.front());
        pending.erase(pending.begin());
        const int before = givenBack;
        due();
        return givenBack > before;
    }
};

// After work the pages are given back, and again while the work goes on; once a look finds nothing
// noted and the heap where the last give-back left it, no further give-back is even due (a still
// window is not woken for it) until work is noted again.
TEST(FreePageGiveBack, GivesBackAfterWorkAndSleepsWithout) {
    GiveBackFixture fixture;
    fixture.giveBack.start();
    EXPECT_TRUE(fixture.runDue()) << "the first look gives back";
    EXPECT_FALSE(fixture.runDue()) << "nothing ran and the heap did not move";
    EXPECT_TRUE(fixture.pending.empty()) << "a still process is woken again for nothing";

    // Work arms one give-back however often it is noted.
    for (int i = 0; i < 3; ++i) fixture.giveBack.noteWork();
    EXPECT_TRUE(fixture.runDue());
    fixture.giveBack.noteWork();  // work still going on
    EXPECT_TRUE(fixture.runDue());
    EXPECT_FALSE(fixture.runDue());
    EXPECT_TRUE(fixture.pending.empty());
}

// Work that no run loop noted (a background job) is seen in the heap's figures, past the slack its
// own timer and job leave behind.
TEST(FreePageGiveBack, AHeapThatMovedIsGivenBack) {
    struct Case {
        std::string what;
        FreePageGiveBack::HeapFigures change;
        bool givesBack;
    };
    constexpr size_t kSlack = FreePageGiveBack::kSlackBytes;
    const std::vector<Case> cases{
        {"in use grew", {0, 0, 2 * kSlack}, true},
        {"mapped blocks freed", {0, 0 - 2 * kSlack, 0}, true},
        {"the arenas grew", {2 * kSlack, 0, 0}, true},
        {"a few blocks within the slack", {kSlack / 2, 0, kSlack}, false},
    };
    for (const auto& each : cases) {
        GiveBackFixture fixture;
        fixture.giveBack.start();
        ASSERT_TRUE(fixture.runDue());  // and the next look is due: the heap moves meanwhile
        fixture.heap.systemBytes += each.change.systemBytes;
        fixture.heap.mappedBytes += each.change.mappedBytes;
        fixture.heap.inUseBytes += each.change.inUseBytes;
        EXPECT_EQ(fixture.runDue(), each.givesBack) << each.what;
        EXPECT_EQ(fixture.pending.size(), each.givesBack ? 1u : 0u) << each.what;
    }
}

}  // namespace
