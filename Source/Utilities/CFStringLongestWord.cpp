/*
 * Picks the longest token by walking the boundaries of an ICU word iterator, and returns nothing
 * if the iterator cannot be made.
 */
#include "CFStringLongestWord.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "Foundation/NSLocale.h"

std::optional<std::string> CFStringCopyLongestWordInString(std::string_view string) {
    if (string.empty()) return std::nullopt;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(string.data(), static_cast<int32_t>(string.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(NSLocale::currentLocaleIdentifier().c_str());
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(locale, status));
    if (U_FAILURE(status) || !words) return std::nullopt;
    words->setText(text);
    constexpr int kTokens = 10;
    int32_t bestStart = -1, bestLength = 0;
    int32_t start = words->first();
    for (int token = 0; token < kTokens; ++token) {
        const int32_t end = words->next();
        if (end == icu::BreakIterator::DONE) break;
        // Positions and lengths are UTF-16 units, as in the ICU string, so they fit tempSubString
        // below. For "a quick fox" the tokens have lengths 1, 1, 5, 1 and 3, so start 2 and length
        // 5 win.
        if (end - start > bestLength) {
            bestStart = start;
            bestLength = end - start;
        }
        start = end;
    }
    if (bestStart < 0) return std::nullopt;
    std::string out;
    text.tempSubString(bestStart, bestLength).toUTF8String(out);
    return out;
}
