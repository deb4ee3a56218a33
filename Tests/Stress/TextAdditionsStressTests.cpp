#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Utilities/Cal.h"
#include "Utilities/NSDate+QVAdditions.h"
#include "Utilities/NSString+QVAdditions.h"

// The process-wide pieces of the text additions (HTTP-date formatters, markup patterns, the HTML
// parser, the calendar names and zone cache) used from several threads at once, each first use
// racing with the others.
TEST(TextAdditionsStress, SharedFormattersAndPatterns) {
    constexpr int kThreads = 8, kRounds = 200;
    const NSDate moment = NSDate::dateWithTimeIntervalSince1970(784111777);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string text = NSDate_NSDateRFC1123::rfc1123String(moment.dateByAddingTimeInterval(t));
                if (NSDate_NSDateRFC1123::dateFromRFC1123(text) != moment.dateByAddingTimeInterval(t)) ++mismatches;
                if (!NSString_QVAdditions::hasHTML("a &amp; b") || NSString_QVAdditions::hasHTML("a & b")) ++mismatches;
                if (NSString_QVAdditions::stringByStrippingHTML("<p>x <b>y</b></p>") != "x y") ++mismatches;
                if (!CalTimeZoneCopyCFTimeZone("Europe/Paris")) ++mismatches;
                if (CalStringForMonthNotStandalone(1 + i % 12)->empty()) ++mismatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
