#pragma once

#include <optional>
#include <string>

#include "Foundation/NSError.h"

// Logging of errors that gather others (a failed save of many objects).
namespace NSError_CoreDataExtras {

// User-info keys of the platform's errors.
inline constexpr char NSLocalizedFailureReasonErrorKey[] = "NSLocalizedFailureReason";
inline constexpr char NSLocalizedRecoverySuggestionErrorKey[] = "NSLocalizedRecoverySuggestion";
inline constexpr char NSLocalizedRecoveryOptionsErrorKey[] = "NSLocalizedRecoveryOptions";
inline constexpr char NSDetailedErrorsKey[] = "NSDetailedErrors";

// Logs the error (description, localized description, failure reason, recovery suggestion and
// options, user info) in one line, then each of its detailed errors (the array under
// "NSDetailedErrors") the same way, between two rules. An element of that array is an error when
// it is a dictionary with a "domain" text and a numeric "code" (its other entries are its user
// info), as errors are kept inside values.
void logRecursively(const NSError& error);

// The error as the platform describes it: Error Domain=<domain> Code=<code> "<description>" UserInfo=<...>.
std::string description(const NSError& error);

// The error inside a value ({"domain", "code", user info entries}), or nothing.
std::optional<NSError> errorFromValue(const Value& value);

}  // namespace NSError_CoreDataExtras
