/*
 * Keeps the fixed filter names in two ordered groups and maps a name to its localized title
 * through a key table. The names themselves serve as identifiers, so a new one belongs both in a
 * group and in the table; without a table entry its title stays the raw name.
 */
#include "FilterInformation.h"

#include <utility>

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(FilterInformation, NSObject);

FilterInformation::FilterInformation()
    : topLevelFilters_{"All", "Exclusive"},
      bottomLevelFilters_{"Action and Adventure", "Comedy", "Documentary", "Drama", "Family",
                          "Horror", "Musical", "Romance", "Thriller"} {}

std::string FilterInformation::localizedStringForFilter(std::string_view filter) {
    static const std::pair<const char*, const char*> keys[] = {
        {"All", "FilterJustAdded"},   {"Exclusive", "FilterExclusive"},   {"Action and Adventure", "FilterActionAdventure"},
        {"Comedy", "FilterComedy"},   {"Documentary", "FilterDocumentary"}, {"Drama", "FilterDrama"},
        {"Family", "FilterFamily"},   {"Horror", "FilterHorror"},         {"Musical", "FilterMusical"},
        {"Romance", "FilterRomance"}, {"Thriller", "FilterThriller"},
    };
    // "Comedy" finds the key "FilterComedy"; a name that matches no entry leaves the loop.
    for (const auto& [name, key] : keys) {
        if (filter == name) return NSBundle::mainBundle()->localizedStringForKey_value_table(key);
    }
    return std::string(filter);
}
