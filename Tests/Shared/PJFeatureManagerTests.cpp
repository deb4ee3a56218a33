/*
 * Checks which features are on: theaters and the store by the country of the locale, the search
 * tab by the kind of device. Both settings belong to the whole process, so the fixture resets them
 * after each test to keep one case from deciding the next.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "Foundation/NSLocale.h"
#include "PJFeatureManager.h"
#include "UIKit/UIDeviceSettings.h"

namespace {

class PJFeatureManagerTest : public ::testing::Test {
protected:
    void TearDown() override {
        NSLocale::setCurrentLocaleIdentifier("");
        UIDeviceSettings::reloadFromEnvironment();
    }
};

TEST_F(PJFeatureManagerTest, TheatersAndStoreFollowTheLocaleCountryAtEachQuestion) {
    struct Case {
        const char* locale;
        bool theaters;
    };
    const Case cases[] = {
        {"en_US", true},  {"es_US", true},  {"en_us", true},                  // the country in any case
        {"en_GB", false}, {"fr_CA", false}, {"de_DE", false}, {"en", false},  // no country at all
    };
    // The manager is fetched once, before the locale changes. If it remembered the country from
    // its creation, the cases from en_GB on would fail.
    auto manager = PJFeatureManager::sharedManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        NSLocale::setCurrentLocaleIdentifier(c.locale);
        EXPECT_EQ(manager->isTheaterEnabled(), c.theaters);
        EXPECT_EQ(manager->isBrivoStoreEnabled(), c.theaters);
    }
    EXPECT_EQ(PJFeatureManager::_theaterEnabledCountries(), std::vector<std::string>{"US"});
}

TEST_F(PJFeatureManagerTest, SearchTabOnlyOnTV) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        bool search;
    };
    for (const Case& c : {Case{UIUserInterfaceIdiomPhone, false}, Case{UIUserInterfaceIdiomPad, false},
                          Case{UIUserInterfaceIdiomTV, true}}) {
        SCOPED_TRACE(c.idiom);
        UIDeviceSettings::setIdiom(c.idiom);
        EXPECT_EQ(PJFeatureManager::sharedManager()->isSearchTabEnabled(), c.search);
    }
}

TEST_F(PJFeatureManagerTest, OneSharedManagerAcrossThreads) {
    // The async policy forces a second thread; with the default one the call could be put off and
    // run on this thread inside get().
    auto other = std::async(std::launch::async, [] { return PJFeatureManager::sharedManager(); });
    EXPECT_EQ(other.get(), PJFeatureManager::sharedManager());
}

}  // namespace
