/*
 * Checks which language a text is judged to be in and which way that language is written. The two
 * steps are chained: the language found is handed on to the direction lookup, so a wrong guess
 * usually shows up twice. Text without letters gives an empty language and an unknown direction.
 */
#include <gtest/gtest.h>

#include "CoreFoundation/CFStringTokenizer.h"
#include "Foundation/NSLocale.h"

// The best language of a text decides its writing direction (expanding labels align by it).
TEST(CFStringTokenizer, BestLanguageAndItsDirection) {
    const struct {
        const char* text;
        const char* language;
        NSLocaleLanguageDirection direction;
    } cases[] = {
        {"A thief who steals corporate secrets", "en", NSLocaleLanguageDirectionLeftToRight},
        {"גנב שגונב סודות תאגידיים", "he", NSLocaleLanguageDirectionRightToLeft},
        {"لص يسرق أسرار الشركات عبر الأحلام", "ar", NSLocaleLanguageDirectionRightToLeft},
        // Mostly Hebrew with a Latin title inside: the Hebrew letters win.
        {"הסרט Inception הוא מותחן מדע בדיוני", "he", NSLocaleLanguageDirectionRightToLeft},
        {"Вор, который крадёт секреты", "ru", NSLocaleLanguageDirectionLeftToRight},
        {"夢の中で秘密を盗む", "ja", NSLocaleLanguageDirectionLeftToRight},
        {"2010 — 148 · 2:28", "", NSLocaleLanguageDirectionUnknown},
        {"", "", NSLocaleLanguageDirectionUnknown},
    };
    for (const auto& c : cases) {
        const std::string language = CFStringTokenizerCopyBestStringLanguage(c.text);
        EXPECT_EQ(language, c.language) << c.text;
        EXPECT_EQ(NSLocale::characterDirectionForLanguage(language), c.direction) << c.text;
    }
    // Tags with a region count by their language, whether joined by a hyphen or an underscore.
    EXPECT_EQ(NSLocale::characterDirectionForLanguage("he-IL"), NSLocaleLanguageDirectionRightToLeft);
    EXPECT_EQ(NSLocale::characterDirectionForLanguage("fa_IR"), NSLocaleLanguageDirectionRightToLeft);
    // The invalid bytes stand first, so the answer has to come from the text after them.
    EXPECT_EQ(CFStringTokenizerCopyBestStringLanguage("\xff\xfe broken"), "en") << "bad UTF-8 bytes are skipped";
}
