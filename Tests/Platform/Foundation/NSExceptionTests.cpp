/*
 * Checks that a failed assertion or an explicit raise throws a C++ exception whose name, reason
 * and user info can be read back. The assertions sit in small named functions, because the report
 * carries the function's name and the text of the condition.
 */
#include <gtest/gtest.h>

#include "Foundation/NSException.h"

namespace {

void requirePositive(int count) { NSParameterAssert(count > 0); }

void requireName(const std::string& name, int limit) {
    // For the ten letters of Casablanca and a limit of 4 the percentage is 10 * 100 / 4 = 250. The
    // doubled %% prints one percent sign.
    NSAssert(name.size() <= static_cast<size_t>(limit), "%@ is longer than %d characters (%ld%%)", name, limit,
             static_cast<long>(name.size() * 100 / limit));
}

}  // namespace

TEST(NSException, AssertionsRaiseInternalInconsistencyWithTheirDescription) {
    EXPECT_NO_THROW(requirePositive(1));
    try {
        requirePositive(0);
        FAIL() << "expected an exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInternalInconsistencyException);
        EXPECT_EQ(e.reason(), "Invalid parameter not satisfying: count > 0");
        EXPECT_EQ(e.userInfo()["function"], Value("requirePositive"));
        EXPECT_STREQ(e.what(), "NSInternalInconsistencyException: Invalid parameter not satisfying: count > 0");
        EXPECT_FALSE(e.callStackSymbols().empty());
    }

    try {
        requireName("Casablanca", 4);
        FAIL() << "expected an exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.reason(), "Casablanca is longer than 4 characters (250%)");
    }
}

TEST(NSException, RaiseCarriesNameReasonAndUserInfo) {
    try {
        NSException::raise(NSRangeException, "index 3 beyond bounds", Value::dictionary({{"index", 3}}));
    } catch (const std::exception& e) {
        // Caught as std::exception, so the cast to a reference throws std::bad_cast if the object
        // is of another type.
        auto& exception = dynamic_cast<const NSException&>(e);
        EXPECT_EQ(exception.name(), "NSRangeException");
        EXPECT_EQ(exception.reason(), "index 3 beyond bounds");
        EXPECT_EQ(exception.userInfo()["index"], Value(3));
    }
}
