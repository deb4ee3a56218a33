/*
 * Each question is answered from live state: the current locale's region, upper-cased and looked
 * up in a fixed list, decides theaters and through them the store, while the device idiom decides
 * the Search tab.
 */
#include "PJFeatureManager.h"

#include <algorithm>

#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(PJFeatureManager, NSObject);

std::shared_ptr<PJFeatureManager> PJFeatureManager::sharedManager() {
    // Allocated once and never freed, so the manager outlives other statics during process exit.
    static const auto* shared = new std::shared_ptr<PJFeatureManager>(std::make_shared<PJFeatureManager>());
    return *shared;
}

const std::vector<std::string>& PJFeatureManager::_theaterEnabledCountries() {
    static const auto& countries = *new std::vector<std::string>({"US"});
    return countries;
}

bool PJFeatureManager::isTheaterEnabled() const {
    const std::string country = NSString::uppercaseString(NSLocale::currentLocale()->countryCode());
    // A locale without a region has no theaters.
    if (country.empty()) return false;
    const auto& countries = _theaterEnabledCountries();
    return std::find(countries.begin(), countries.end(), country) != countries.end();
}

bool PJFeatureManager::isBrivoStoreEnabled() const { return isTheaterEnabled(); }

bool PJFeatureManager::isSearchTabEnabled() const { return isTV(); }
