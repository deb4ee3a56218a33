/*
 * Eight threads wait on a flag, then read the same font property of a new theme together, and the
 * pointers they got are compared. A fresh theme is made each round because the property is first
 * filled only once per object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Themes/QVTheme.h"

// Threads racing to read one lazily filled property all get the same, first stored value.
TEST(ThemeStressTest, RacingLazyReadsShareTheFirstStoredValue) {
    for (int round = 0; round < 20; ++round) {
        auto theme = std::make_shared<QVTheme>();
        std::atomic<bool> go{false};
        std::vector<std::shared_ptr<UIFont>> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                // Each thread writes only its own slot, so the vector needs no lock.
                for (int k = 0; k < 50; ++k) seen[i] = theme->buttonTitleFont();
            });
        go = true;
        for (auto& t : threads) t.join();
        const std::set<UIFont*> distinct = [&] {
            std::set<UIFont*> s;
            for (auto& f : seen) s.insert(f.get());
            return s;
        }();
        ASSERT_EQ(distinct.size(), 1u);
        ASSERT_NE(*distinct.begin(), nullptr);
        EXPECT_EQ(theme->buttonTitleFont().get(), *distinct.begin());
    }
}
