#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"

// Which features the application offers on this device and in this region. Theaters and showtimes
// (and with them the store features) exist only where the user's region is a theater country; the
// Search tab exists only on a TV. Every answer is computed when asked, from the current locale and
// the device settings, so a change of region counts from the next question on.
class PJFeatureManager : public NSObject {
public:
    // The one instance, made on the first call from whichever thread.
    static std::shared_ptr<PJFeatureManager> sharedManager();

    // The current locale's country code, in upper case, is a theater country.
    bool isTheaterEnabled() const;
    // The store is offered exactly where theaters are.
    bool isBrivoStoreEnabled() const;
    // Only on a device with the TV idiom.
    bool isSearchTabEnabled() const;

    // The theater countries: upper-case two-letter codes, fixed for the process.
    static const std::vector<std::string>& _theaterEnabledCountries();
};
