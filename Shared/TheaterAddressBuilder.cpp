/*
 * Reads a theater object into a TheaterAddress, coordinates first and then the postal parts from
 * the nested "address" object. Parts that are absent are simply not set, so the address keeps its
 * own empty defaults.
 */
#include "TheaterAddressBuilder.h"

#include <cmath>

#include "Foundation/NSString.h"

namespace {

// A part of the address, absent when missing, null, of another kind or empty.
std::optional<std::string> part(const Value& address, std::string_view key) {
    const auto text = Builder::textFor(address, key);
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

double degrees(const Value& theater, std::string_view key) {
    const auto text = Builder::textFor(theater, key);
    if (!text) return 0;
    const double value = NSString::doubleValue(*text);
    // Text that parses to infinity or NaN becomes 0, so only finite numbers reach the location and
    // distance code.
    return std::isfinite(value) ? value : 0;
}

}  // namespace

std::shared_ptr<TheaterAddress> TheaterAddressBuilder::build(const Value& theater) {
    auto address = std::make_shared<TheaterAddress>();
    address->setLatitude(degrees(theater, "lat"));
    address->setLongitude(degrees(theater, "long"));
    const Value& parts = theater["address"];
    // The coordinates are already set here, so a theater without an address object can still be
    // placed on a map.
    if (!parts.isDictionary()) return address;

    const auto street = part(parts, "street");
    const auto extension = part(parts, "street_ext");
    std::string streetAddress = street.value_or("");
    // "1 Main St" and "Suite 4" give "1 Main St Suite 4".
    if (extension) streetAddress += " " + *extension;
    address->setStreetAddress(std::move(streetAddress));
    if (auto city = part(parts, "city")) address->setCity(std::move(*city));
    if (auto state = part(parts, "state")) address->setState(std::move(*state));
    if (auto zipcode = part(parts, "postal_code")) address->setZipcode(std::move(*zipcode));
    if (auto country = part(parts, "country")) address->setCountry(std::move(*country));
    return address;
}
