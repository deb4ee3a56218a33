/*
 * Checks the signing of request paths with an expiry and an MD5 digest. PJComputeDownloadToken
 * yields the bare digest, while PJAppendDownloadToken puts parameter name, expiry and digest
 * behind the path; the tests hold both against fixed strings and against each other. Refusals are
 * told apart by their codes. One test replaces the process clock and has to put it back.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "PJDownloadToken.h"

namespace {

constexpr uint32_t kTime = 1700000000;

// Expected digests computed independently: MD5(key + MD5(expiry as 4 little-endian bytes + path + extra + key)).
TEST(PJDownloadToken, SignsPathsWithExpiryAndDigest) {
    struct Case {
        const char* path;
        uint32_t time;
        uint32_t window;
        std::optional<std::string_view> extra;
        const char* expected;
    };
    // The expiry is time plus window, so 1700000000 + 28800 gives the 1700028800 in the first two
    // results. The parameter is joined with a question mark, or with an ampersand when the path
    // already carries a query, as in the second case.
    const Case cases[] = {
        {"/iosdata/v2/popular/most_pop.json", kTime, 28800, std::nullopt,
         "/iosdata/v2/popular/most_pop.json?downloadKey3=1700028800_05ba680a0e503808537522fe01138c44"},
        {"/trailers/home/scripts/quickfind_ios.php?q=star%20light", kTime, 28800, std::nullopt,
         "/trailers/home/scripts/quickfind_ios.php?q=star%20light&downloadKey3=1700028800_"
         "9553b4481297e2b0762ce91438942e63"},
        // The expiry is mixed in least significant byte first: 0x01020304 contributes 04 03 02 01.
        {"/a.json", 0x01020304, 0, std::nullopt, "/a.json?downloadKey3=16909060_a2dff1df7b100020adb767f9eab8c9a8"},
        {"/a.json", 0x01020304, 0, "extra", "/a.json?downloadKey3=16909060_550b186782c16d7c2acebbdfdc6a793e"},
        // time + window wraps at 32 bits.
        {"/a.json", 0xFFFFFFF0u, 0x20, std::nullopt, "/a.json?downloadKey3=16_d4bab8a5469c19180962d8645d717791"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string signedPath;
        uint32_t expiry = 0;
        EXPECT_EQ(PJAppendDownloadToken(c.path, c.time, c.window, kPJDownloadTokenKey, c.extra,
                                        kPJDownloadTokenParameterName, &expiry, &signedPath),
                  kPJDownloadTokenOK);
        EXPECT_EQ(signedPath, c.expected);
        // The sum is 32-bit unsigned here as well, so the last case agrees: 0xFFFFFFF0 + 0x20
        // wraps to 16.
        EXPECT_EQ(expiry, c.time + c.window);

        std::string token;
        EXPECT_EQ(PJComputeDownloadToken(c.path, c.time, c.window, kPJDownloadTokenKey, c.extra, nullptr, &token),
                  kPJDownloadTokenOK);
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        // The bare token has to appear inside the expected signed path, which ties the two
        // functions to the same digest.
        EXPECT_NE(std::string(c.expected).find(token), std::string::npos);
    }
}

TEST(PJDownloadToken, RefusesMissingOrEmptyInputsAndBadNames) {
    struct Case {
        const char* label;
        std::optional<std::string_view> path;
        std::optional<std::string_view> key;
        std::optional<std::string_view> name;
        int expected;
    };
    // The path is judged before the key, so a case with both wrong reports the path. Names of 5 to
    // 12 characters pass, and the cases at 4 and 13 sit just outside that range.
    const Case cases[] = {
        {"no path", std::nullopt, kPJDownloadTokenKey, kPJDownloadTokenParameterName, kPJDownloadTokenPathMissing},
        {"empty path", "", kPJDownloadTokenKey, kPJDownloadTokenParameterName, kPJDownloadTokenPathEmpty},
        {"no key", "/a.json", std::nullopt, kPJDownloadTokenParameterName, kPJDownloadTokenKeyMissing},
        {"empty key", "/a.json", "", kPJDownloadTokenParameterName, kPJDownloadTokenKeyEmpty},
        {"path checked before key", "", std::nullopt, kPJDownloadTokenParameterName, kPJDownloadTokenPathEmpty},
        {"name of 13", "/a.json", kPJDownloadTokenKey, "downloadKey34", kPJDownloadTokenBadName},
        {"name of 4", "/a.json", kPJDownloadTokenKey, "down", kPJDownloadTokenBadName},
        {"name of 5", "/a.json", kPJDownloadTokenKey, "downl", kPJDownloadTokenOK},
        {"name of 12", "/a.json", kPJDownloadTokenKey, "downloadKey3", kPJDownloadTokenOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string signedPath;
        uint32_t expiry = 0;
        EXPECT_EQ(PJAppendDownloadToken(c.path, kTime, 28800, c.key, std::nullopt, c.name, &expiry, &signedPath),
                  c.expected);
        // Both sides are booleans: the output is filled exactly when the call succeeds, so a
        // refusal leaves no half-made path behind.
        EXPECT_EQ(signedPath.empty(), c.expected != kPJDownloadTokenOK);
    }
}

TEST(PJDownloadToken, DefaultNameAndNowAndDeterminism) {
    std::string signedPath;
    // Without a name the parameter is called __gda__. The expiry output may be null when the
    // caller has no use for it.
    ASSERT_EQ(PJAppendDownloadToken("/a.json", kTime, 10, kPJDownloadTokenKey, std::nullopt, std::nullopt, nullptr,
                                    &signedPath),
              kPJDownloadTokenOK);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; the digest after the underscore is left open.
    EXPECT_EQ(signedPath.rfind("/a.json?__gda__=1700000010_", 0), 0u) << signedPath;

    // A time of 0 means now, read from the process clock.
    NSDate::setClock([] { return NSDate::dateWithTimeIntervalSince1970(kTime).timeIntervalSinceReferenceDate(); });
    uint32_t expiry = 0;
    std::string now;
    std::string fixed;
    EXPECT_EQ(PJComputeDownloadToken("/a.json", 0, 28800, kPJDownloadTokenKey, std::nullopt, &expiry, &now), 0);
    // The clock belongs to the whole process, so it is put back as soon as the one call that needs
    // it has returned.
    NSDate::setClock(nullptr);
    EXPECT_EQ(expiry, kTime + 28800);
    EXPECT_EQ(PJComputeDownloadToken("/a.json", kTime, 28800, kPJDownloadTokenKey, std::nullopt, nullptr, &fixed), 0);
    // A time of 0 is replaced before signing and not mixed in as 0, so the digest equals the one
    // for the same moment given outright.
    EXPECT_EQ(now, fixed);

    std::string later;
    EXPECT_EQ(PJComputeDownloadToken("/a.json", kTime + 1, 28800, kPJDownloadTokenKey, std::nullopt, nullptr, &later),
              0);
    // One second more changes the expiry, and the expiry is part of what is digested.
    EXPECT_NE(later, fixed);
}

TEST(PJDownloadToken, LeavesAFilledSignedPathAlone) {
    // The output string must come in empty. A filled one is refused with the same code as a bad
    // name and keeps its text, so a caller reusing a string has to clear it first.
    std::string signedPath = "already here";
    EXPECT_EQ(PJAppendDownloadToken("/a.json", kTime, 10, kPJDownloadTokenKey, std::nullopt,
                                    kPJDownloadTokenParameterName, nullptr, &signedPath),
              kPJDownloadTokenBadName);
    EXPECT_EQ(signedPath, "already here");
    // A null output is refused with that code too, although path, key and name are all in order.
    EXPECT_EQ(PJAppendDownloadToken("/a.json", kTime, 10, kPJDownloadTokenKey, std::nullopt,
                                    kPJDownloadTokenParameterName, nullptr, nullptr),
              kPJDownloadTokenBadName);
}

}  // namespace
