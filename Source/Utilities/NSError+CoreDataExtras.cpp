/*
 * Turns errors into text and logs an error together with the errors nested in it. logRecursively
 * writes one error, rebuilds each detailed entry through errorFromValue and calls itself on the
 * result, so its depth follows the nesting of the data.
 */
#include "Utilities/NSError+CoreDataExtras.h"

#include "Foundation/NSString.h"
#include "Utilities/QVLogger.h"

namespace NSError_CoreDataExtras {

namespace {

// Diagnostic lines of the framework go through its logger.
void log(std::string_view line) { QVLogger::sharedLogger()->logString(line); }

}  // namespace

std::string description(const NSError& error) {
    return NSString::stringWithFormat("Error Domain=%@ Code=%lld \"%@\" UserInfo=%@", error.domain,
                                      static_cast<long long>(error.code), error.localizedDescription(),
                                      error.userInfo.description());
}

std::optional<NSError> errorFromValue(const Value& value) {
    const auto* entries = value.asDictionary();
    if (!entries) return std::nullopt;
    const Value& domain = value["domain"];
    const Value& code = value["code"];
    if (!domain.isString() || !(code.isInteger() || code.isReal())) return std::nullopt;
    // Domain and code move into the error itself and the rest becomes its user info. A nested
    // "NSDetailedErrors" array is kept that way, which lets the logging descend further.
    Value userInfo;
    for (const auto& [key, entry] : *entries) {
        if (key != "domain" && key != "code") userInfo.set(key, entry);
    }
    return NSError::errorWithDomain(std::string(*domain.asString()), code.integerValue(), std::move(userInfo));
}

void logRecursively(const NSError& error) {
    const Value& info = error.userInfo;
    log(NSString::stringWithFormat("NSError %@\n%@\n%@\n%@\n%@\n%@", description(error), error.localizedDescription(),
                                   info[NSLocalizedFailureReasonErrorKey], info[NSLocalizedRecoverySuggestionErrorKey],
                                   info[NSLocalizedRecoveryOptionsErrorKey], info));
    const Value& details = info[NSDetailedErrorsKey];
    // Ends the recursion: an error without detailed errors writes no rules.
    if (!details.isArray() || details.count() == 0) return;
    log(NSString::stringWithFormat("----------------------- Sub-errors: %03lu", static_cast<unsigned long>(details.count())));
    for (const Value& element : *details.asArray()) {
        // An element that cannot be read as an error is logged as it is, and its siblings still
        // follow.
        if (auto sub = errorFromValue(element)) logRecursively(*sub);
        else log(NSString::stringWithFormat("Not an NSError: %@", element));
    }
    log("-----------------------");
}

}  // namespace NSError_CoreDataExtras
