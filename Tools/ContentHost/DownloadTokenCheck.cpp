/*
 * Verifies the token that closes a request target by computing it again and comparing. The target
 * is cut at the token's separator, the pieces are checked for shape, and only then is the digest
 * recomputed over everything before the separator. The expiry is compared last, so an expired
 * answer is given only for a token whose digest matched.
 */
#include "ContentHost/DownloadTokenCheck.h"

#include <charconv>
#include <cstdint>

#include "PJDownloadToken.h"

DownloadTokenCheck::Outcome DownloadTokenCheck::check(std::string_view target, NSDate now) const {
    const std::string parameter = std::string(kPJDownloadTokenParameterName) + "=";
    // The last occurrence that starts a parameter.
    size_t at = std::string_view::npos;
    // A match at position 0 has no separator before it, so the search ends there.
    for (size_t pos = target.rfind(parameter); pos != std::string_view::npos && pos > 0;
         pos = target.rfind(parameter, pos - 1)) {
        if (target[pos - 1] == '?' || target[pos - 1] == '&') {
            at = pos;
            break;
        }
    }
    if (at == std::string_view::npos) return Outcome::Missing;
    const std::string_view signedPath = target.substr(0, at - 1);
    // The separator must be the one the signer chose: "&" only after an existing query.
    const bool hadQuery = signedPath.find('?') != std::string_view::npos;
    // For example, "/a?x=1" must be followed by "&" and "/a" by "?"; any other pairing is refused.
    if ((target[at - 1] == '&') != hadQuery) return Outcome::Malformed;

    const std::string_view value = target.substr(at + parameter.size());
    const size_t underscore = value.find('_');
    if (underscore == std::string_view::npos || underscore == 0 || value.size() - underscore - 1 != 32)
        return Outcome::Malformed;
    uint32_t expiry = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + underscore, expiry);
    // The number must fill the text up to the underscore: "12x_" stops early and a value beyond 32
    // bits sets ec.
    if (ec != std::errc() || end != value.data() + underscore || expiry == 0) return Outcome::Malformed;
    const std::string_view token = value.substr(underscore + 1);
    if (token.find_first_not_of("0123456789abcdef") != std::string_view::npos) return Outcome::Malformed;

    // The digest covers the expiry, not the time of signing: recompute it with the expiry itself.
    std::string expected;
    if (PJComputeDownloadToken(signedPath, expiry, 0, key_, std::nullopt, nullptr, &expected) != kPJDownloadTokenOK)
        return Outcome::Malformed;
    // Differences are gathered over the whole digest, so the time taken does not tell where the
    // first mismatch lies.
    unsigned difference = 0;
    for (size_t i = 0; i < expected.size(); ++i) difference |= static_cast<unsigned>(expected[i] ^ token[i]);
    if (difference != 0) return Outcome::Wrong;
    // A token is still valid in the very second of its expiry.
    if (static_cast<double>(expiry) < now.timeIntervalSince1970()) return Outcome::Expired;
    return Outcome::Valid;
}

const char* DownloadTokenCheck::describe(Outcome outcome) {
    switch (outcome) {
        case Outcome::Valid:
            return "valid";
        case Outcome::Missing:
            return "missing download token";
        case Outcome::Malformed:
            return "malformed download token";
        case Outcome::Wrong:
            return "wrong download token";
        case Outcome::Expired:
            return "expired download token";
    }
    return "";
}
