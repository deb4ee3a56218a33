#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Foundation/NSURLLoadActivity.h"

namespace {

using Clock = NSURLLoadActivity::Clock;
using std::chrono::seconds;

constexpr Clock::duration kPatience = seconds(15);

// Each case plays its transfers on a time line of its own, far past the real clock and every case
// before it, so that nothing of the process's own loads or of another case is seen.
Clock::time_point freshTimeLine() {
    static Clock::time_point next = Clock::now() + std::chrono::hours(1000);
    next += std::chrono::hours(1);
    return next;
}

}  // namespace

// What a wait for a screen sees of the transfers: each waited for while it began or received a byte
// within the patience and began before the network went silent (a transfer went the patience without
// a byte, or timed out, after the last byte of any and the wait's start).
TEST(NSURLLoadActivity, TransfersAreAliveWhileBytesComeAndNoneOnceTheNetworkWentSilent) {
    {
        SCOPED_TRACE("a host that answers nothing: waited for once, the patience");
        const auto t = freshTimeLine();
        NSURLLoadActivity::Transfer hung(t);
        EXPECT_EQ(NSURLLoadActivity::state(kPatience, t, t + seconds(14)).alive, 1u);
        const auto s = NSURLLoadActivity::state(kPatience, t, t + seconds(15) + std::chrono::milliseconds(1));
        EXPECT_TRUE(s.silent);
        EXPECT_EQ(s.alive, 0u);
        EXPECT_GE(s.transfers, 1u);
    }
    {
        SCOPED_TRACE("a slow but steady answer: waited for while its bytes come");
        const auto t = freshTimeLine();
        NSURLLoadActivity::Transfer trickle(t);
        for (int at = 10; at <= 40; at += 10) trickle.received(t + seconds(at));
        const auto s = NSURLLoadActivity::state(kPatience, t, t + seconds(50));
        EXPECT_FALSE(s.silent);
        EXPECT_EQ(s.alive, 1u);
    }
    {
        SCOPED_TRACE("a chain of loads that each time out: the second is not waited for");
        const auto t = freshTimeLine();
        {
            NSURLLoadActivity::Transfer first(t);
            first.timedOut(t + seconds(15));
        }
        NSURLLoadActivity::Transfer second(t + seconds(15));
        const auto s = NSURLLoadActivity::state(kPatience, t, t + seconds(16));
        EXPECT_TRUE(s.silent);
        EXPECT_EQ(s.alive, 0u);
    }
    {
        SCOPED_TRACE("a hung load holds no later wait; that wait's own loads are waited for");
        const auto t = freshTimeLine();
        NSURLLoadActivity::Transfer hung(t);
        EXPECT_TRUE(NSURLLoadActivity::state(kPatience, t, t + seconds(20)).silent);
        const auto later = t + seconds(30);
        auto s = NSURLLoadActivity::state(kPatience, later, later);
        EXPECT_FALSE(s.silent) << "a stall before the wait silences nothing";
        EXPECT_EQ(s.alive, 0u);
        EXPECT_GE(s.transfers, 1u);
        {
            NSURLLoadActivity::Transfer list(later + seconds(1));
            EXPECT_EQ(NSURLLoadActivity::state(kPatience, later, later + seconds(3)).alive, 1u) << "the new screen's list";
            list.received(later + seconds(4));
        }
        s = NSURLLoadActivity::state(kPatience, later, later + seconds(5));
        EXPECT_FALSE(s.silent);
        EXPECT_EQ(s.alive, 0u) << "only the hung load is left";
    }
    {
        SCOPED_TRACE("pictures queued behind hung ones: the next wave is not waited for, at this settle or the next");
        const auto t = freshTimeLine();
        NSURLLoadActivity::Transfer list(t);
        list.received(t + seconds(1));
        {
            NSURLLoadActivity::Transfer firstWave(t + seconds(1));
            firstWave.timedOut(t + seconds(16));
        }
        NSURLLoadActivity::Transfer secondWave(t + seconds(16));
        EXPECT_EQ(NSURLLoadActivity::state(kPatience, t, t + seconds(17)).alive, 0u);
        EXPECT_EQ(NSURLLoadActivity::state(kPatience, t, t + seconds(18)).alive, 0u) << "a second settle with no action between";
    }
    {
        SCOPED_TRACE("a screen's own slow list while an older screen's pictures stall just after the action");
        const auto t = freshTimeLine();
        NSURLLoadActivity::Transfer pictures(t);
        const auto tapped = t + seconds(14);
        NSURLLoadActivity::Transfer list(tapped);
        const auto s = NSURLLoadActivity::state(kPatience, tapped, t + seconds(20));
        EXPECT_TRUE(s.silent);
        EXPECT_EQ(s.alive, 1u) << "the list began before the pictures stalled";
    }
    {
        SCOPED_TRACE("a byte after the silence wakes the network");
        const auto t = freshTimeLine();
        NSURLLoadActivity::Transfer pictures(t);
        NSURLLoadActivity::Transfer list(t);
        EXPECT_TRUE(NSURLLoadActivity::state(kPatience, t, t + seconds(16)).silent);
        list.received(t + seconds(17));
        const auto s = NSURLLoadActivity::state(kPatience, t, t + seconds(18));
        EXPECT_FALSE(s.silent);
        EXPECT_EQ(s.alive, 1u);
    }
}
