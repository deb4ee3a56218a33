#pragma once

#include <string>
#include <string_view>

#include "Foundation/NSDate.h"

// Checks the download token that the application appends to every relative path it fetches, with
// the same routine and key the application signs with.
class DownloadTokenCheck {
public:
    enum class Outcome { Valid, Missing, Malformed, Wrong, Expired };

    explicit DownloadTokenCheck(std::string key) : key_(std::move(key)) {}

    // target: the request target exactly as received (path and query, still encoded). The token is
    // the last query parameter, "downloadKey3=<expiry>_<32 hex digits>"; what precedes its separator
    // is what was signed.
    Outcome check(std::string_view target, NSDate now) const;

    static const char* describe(Outcome outcome);

private:
    std::string key_;
};
