#pragma once

// The parameter naming the store item the product page shows: a positive 64-bit number (a string of
// digits is taken too).
inline constexpr char SKStoreProductParameterBrivoItemIdentifier[] = "id";
