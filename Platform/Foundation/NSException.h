#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSString.h"
#include "Foundation/Value.h"

// Names of the exceptions the platform raises.
inline constexpr char NSGenericException[] = "NSGenericException";
inline constexpr char NSInternalInconsistencyException[] = "NSInternalInconsistencyException";
inline constexpr char NSInvalidArgumentException[] = "NSInvalidArgumentException";
inline constexpr char NSRangeException[] = "NSRangeException";
// Raised by key-value coding for a key the receiver does not have.
inline constexpr char NSUndefinedKeyException[] = "NSUnknownKeyException";

// A raised exception: only programming errors and the few places where the platform raises become
// one; ordinary failures are values. Catch it by `const NSException&`.
class NSException : public std::exception {
public:
    NSException(std::string name, std::string reason, Value userInfo = {});

    [[noreturn]] static void raise(std::string name, std::string reason, Value userInfo = {});

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const Value& userInfo() const { return userInfo_; }

    // "name: reason".
    const char* what() const noexcept override { return what_.c_str(); }

    // The call stack where the exception was made, one symbolized frame a line, for logs.
    std::vector<std::string> callStackSymbols() const;

private:
    std::string name_;
    std::string reason_;
    Value userInfo_;
    std::string what_;
    std::vector<void*> frames_;
};

// The assertion handler: raises NSInternalInconsistencyException with the description (the function,
// file and line go into the user info). The framework's own assertion macro sits on this.
[[noreturn]] void NSAssertionFailure(const char* function, const char* file, int line, std::string description);

#define NSAssert(condition, ...)                                                                  \
    do {                                                                                          \
        if (!(condition)) [[unlikely]]                                                            \
            ::NSAssertionFailure(__func__, __FILE__, __LINE__, ::NSString::stringWithFormat(__VA_ARGS__)); \
    } while (0)

#define NSParameterAssert(condition)                                                              \
    do {                                                                                          \
        if (!(condition)) [[unlikely]]                                                            \
            ::NSAssertionFailure(__func__, __FILE__, __LINE__,                                    \
                                 "Invalid parameter not satisfying: " #condition);                 \
    } while (0)
