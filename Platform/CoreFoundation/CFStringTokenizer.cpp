/*
 * Picks a language code for a UTF-8 text by counting its letters per script. The function decodes
 * one code point at a time into a tally, and the helper table turns the winning script into a
 * code. Scripts the table maps to "" are counted but cannot win.
 */
#include "CoreFoundation/CFStringTokenizer.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <map>

namespace {
// An empty result marks a script without a language here; the caller tests its first character.
const char* languageOfScript(UScriptCode script) {
    switch (script) {
    case USCRIPT_LATIN: return "en";
    case USCRIPT_ARABIC: return "ar";
    case USCRIPT_HEBREW: return "he";
    case USCRIPT_SYRIAC: return "syr";
    case USCRIPT_THAANA: return "dv";
    case USCRIPT_CYRILLIC: return "ru";
    case USCRIPT_GREEK: return "el";
    case USCRIPT_ARMENIAN: return "hy";
    case USCRIPT_GEORGIAN: return "ka";
    case USCRIPT_HAN: return "zh";
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA: return "ja";
    case USCRIPT_HANGUL: return "ko";
    case USCRIPT_THAI: return "th";
    case USCRIPT_DEVANAGARI: return "hi";
    case USCRIPT_BENGALI: return "bn";
    case USCRIPT_TAMIL: return "ta";
    default: return "";
    }
}
} // namespace

std::string CFStringTokenizerCopyBestStringLanguage(std::string_view text) {
    std::map<UScriptCode, size_t> letters;
    bool kana = false;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes yet still moves i on, so the loop
        // ends on broken input.
        if (c < 0 || !u_isalpha(c)) continue;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        if (U_FAILURE(status)) continue;
        kana = kana || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA;
        ++letters[script];
    }
    const std::pair<const UScriptCode, size_t>* best = nullptr;
    // The strict comparison lets the script met first in the map's order, the lower enum value,
    // win a tie.
    for (const auto& entry : letters)
        if (*languageOfScript(entry.first) && (!best || entry.second > best->second)) best = &entry;
    if (!best) return "";
    // Japanese mixes kanji with kana: any kana makes a Han text Japanese.
    if (best->first == USCRIPT_HAN && kana) return "ja";
    // Three Han and two Hiragana letters give "ja" above; five Latin and two Hiragana give "en"
    // here.
    return languageOfScript(best->first);
}
