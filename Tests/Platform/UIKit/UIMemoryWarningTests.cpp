// The platform's caches that live as long as the process keep what they made until a memory warning,
// then make it again: kept images, fonts, a map's town labels and dot sets.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Foundation/NSNotificationCenter.h"
#include "MapKit/MKTownDots.h"
#include "MapKit/MKTownLabel.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"

TEST(UIMemoryWarning, EveryKeptCacheEmptiesOnAWarning) {
    const struct {
        const char* cache;
        std::function<std::shared_ptr<const void>()> get;
    } caches[] = {
        {"named images", [] { return std::shared_ptr<const void>(UIImage::imageNamed("quickScroll-track.png")); }},
        {"fonts", [] { return std::shared_ptr<const void>(UIFont::systemFontOfSize(13.5)); }},
        {"town labels", [] { return std::shared_ptr<const void>(MKTownLabel::labelFor("Walnut Creek", 2)); }},
        {"town dots", [] { return std::shared_ptr<const void>(MKTownDots::scaleFor(2)); }},
    };
    for (const auto& c : caches) {
        SCOPED_TRACE(c.cache);
        const auto before = c.get();
        ASSERT_TRUE(before);
        EXPECT_EQ(c.get(), before) << "kept between uses";
        // `before` stays alive, so a remade object cannot take its address.
        NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
        const auto after = c.get();
        ASSERT_TRUE(after);
        EXPECT_NE(after, before) << "made again after the warning";
        EXPECT_EQ(c.get(), after) << "and kept again";
    }
}
