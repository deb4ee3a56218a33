#pragma once

// Keys of an address dictionary (a placemark's addressDictionary, a map item's address).
inline constexpr char kABPersonAddressStreetKey[] = "Street";
inline constexpr char kABPersonAddressCityKey[] = "City";
inline constexpr char kABPersonAddressStateKey[] = "State";
inline constexpr char kABPersonAddressZIPKey[] = "ZIP";
inline constexpr char kABPersonAddressCountryKey[] = "Country";
inline constexpr char kABPersonAddressCountryCodeKey[] = "CountryCode";
