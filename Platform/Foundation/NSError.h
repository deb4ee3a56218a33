#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Value.h"

// The domain of the file, data and serialization errors the foundation reports.
inline constexpr char NSCocoaErrorDomain[] = "NSCocoaErrorDomain";

// A failure as a value: a domain, a code and a user-info dictionary.
struct NSError {
    std::string domain;
    int64_t code = 0;
    Value userInfo;  // a dictionary, or null

    static inline const char* const NSLocalizedDescriptionKey = "NSLocalizedDescription";
    static inline const char* const NSUnderlyingErrorKey = "NSUnderlyingError";

    static NSError errorWithDomain(std::string domain, int64_t code, Value userInfo = {}) {
        return NSError{std::move(domain), code, std::move(userInfo)};
    }
    static NSError errorWithDescription(std::string domain, int64_t code, std::string description) {
        return NSError{std::move(domain), code, Value::dictionary({{NSLocalizedDescriptionKey, std::move(description)}})};
    }

    // The user info's description when there is one, else "The operation couldn’t be completed. (domain error code.)".
    std::string localizedDescription() const;

    bool operator==(const NSError& other) const = default;
};
