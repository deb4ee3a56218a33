#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// Keys of objectForKey, with the platform's values.
inline constexpr const char* NSLocaleIdentifier = "kCFLocaleIdentifierKey";
inline constexpr const char* NSLocaleLanguageCode = "kCFLocaleLanguageCodeKey";
inline constexpr const char* NSLocaleCountryCode = "kCFLocaleCountryCodeKey";
inline constexpr const char* NSLocaleScriptCode = "kCFLocaleScriptCodeKey";

// How a language's characters run within a line (the platform's values).
enum NSLocaleLanguageDirection : unsigned {
    NSLocaleLanguageDirectionUnknown = 0,
    NSLocaleLanguageDirectionLeftToRight = 1,
    NSLocaleLanguageDirectionRightToLeft = 2,
    NSLocaleLanguageDirectionTopToBottom = 3,
    NSLocaleLanguageDirectionBottomToTop = 4,
};

// A locale: the conventions of a language and region, by identifier ("en_US", "de_DE", "fr").
//
// The current locale is a process setting: it starts from MB_LOCALE, else LC_ALL, LC_MESSAGES or
// LANG ("en_US.UTF-8" becomes "en_US"; "C", "POSIX" or nothing becomes "en_US"), and tests and
// the program's options change it with setCurrentLocaleIdentifier. Locales are immutable and may
// be shared between threads.
class NSLocale : public NSObject {
public:
    static std::shared_ptr<NSLocale> localeWithLocaleIdentifier(std::string identifier);

    // A snapshot of the current setting.
    static std::shared_ptr<NSLocale> currentLocale();
    // A locale that always answers as the current setting does, even after it changes.
    static std::shared_ptr<NSLocale> autoupdatingCurrentLocale();
    // The locale-neutral locale for machine-readable texts (feed dates, HTTP dates): identifier
    // "", English names, Gregorian calendar, no grouping; en_US_POSIX in ICU's terms.
    static std::shared_ptr<NSLocale> systemLocale();

    static std::string currentLocaleIdentifier();
    // "" restores the value from the environment.
    static void setCurrentLocaleIdentifier(std::string identifier);

    // The user's languages, most preferred first, as BCP 47 tags ("en-US"). From MB_LANGUAGES or
    // LANGUAGE (colon-separated), else the current locale's language; settable for tests.
    static std::vector<std::string> preferredLanguages();
    // An empty list restores the value from the environment.
    static void setPreferredLanguages(std::vector<std::string> languages);

    static std::vector<std::string> availableLocaleIdentifiers();
    // "en_US" from "en-US", "en_US.UTF-8", "en_US@euro" etc.
    static std::string canonicalLocaleIdentifierFromString(std::string_view text);
    // The direction of a language's characters ("ar", "he-IL": right to left); unknown for "".
    static NSLocaleLanguageDirection characterDirectionForLanguage(std::string_view isoLanguageCode);

    std::string localeIdentifier() const;
    // Empty when the identifier has none.
    std::string languageCode() const;
    std::string countryCode() const;
    std::string scriptCode() const;
    // A string Value for the keys above (null when the locale has no such part).
    Value objectForKey(std::string_view key) const;

    // Names written in this locale's language: the locale identifier's language and region
    // ("de_DE" in an English locale gives "German (Germany)"), a language code, a country code.
    std::string displayNameForKey_value(std::string_view key, std::string_view value) const;
    std::string localizedStringForLocaleIdentifier(std::string_view identifier) const;
    std::string localizedStringForLanguageCode(std::string_view code) const;
    std::string localizedStringForCountryCode(std::string_view code) const;

    // The name ICU knows this locale by ("en_US_POSIX" for the system locale).
    std::string icuLocaleName() const;

    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override;

    enum class Kind { Fixed, System, AutoUpdating };
    NSLocale(Kind kind, std::string identifier);

private:
    Kind kind_;
    std::string identifier_;
    std::string icuName_;  // computed once, except for the auto-updating locale
};
