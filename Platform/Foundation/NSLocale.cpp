/*
 * Answers locale questions by turning identifiers into ICU names and asking ICU for the parts,
 * display names and text direction. Two process-wide settings, the current identifier and the
 * preferred languages, sit behind one mutex; while a setting is empty, its value is worked out
 * from environment variables on demand. A Fixed locale keeps the identifier it was built with,
 * while the auto-updating one looks up the current setting on each query. Outside spellings pass
 * through canonicalLocaleIdentifierFromString, which the environment readers, the constructor and
 * several lookups share.
 */
#include "Foundation/NSLocale.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <functional>
#include <mutex>

#include "Foundation/ICUSupport.h"
#include "System/PerThread.h"

namespace {

// Guards both settings below. The accessors hand out references, so a caller must hold this mutex
// for as long as it reads, copies or assigns through them.
std::mutex localeSettingsMutex;
// Empty: from the environment.
std::string& currentIdentifierSetting() {
    // Allocated once and never freed, so the setting stays usable by code that runs during static
    // destruction at exit.
    static auto& identifier = *new std::string();
    return identifier;
}
// Empty: from the environment.
std::vector<std::string>& preferredLanguagesSetting() {
    static auto& languages = *new std::vector<std::string>();
    return languages;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string identifierFromEnvironment() {
    // The first variable that is not empty decides, even when it names no real locale: with
    // LC_ALL=C and LANG=de_DE the answer is "en_US", because the search stops at LC_ALL.
    for (const char* name : {"MB_LOCALE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = environment(name);
        if (value.empty()) continue;
        // Asked for on every localized lookup: the last variable's value is canonicalized once per thread.
        MB_PER_THREAD(thread_local std::string lastValue;)
        MB_PER_THREAD(thread_local std::string lastIdentifier;)
        if (value != lastValue) {
            // The cache starts with an empty lastValue and value is not empty here, so a thread's
            // first call always computes. The identifier must be derived before value is moved
            // into lastValue. A changed environment value is noticed by the comparison above and
            // replaces the cached pair.
            std::string identifier = NSLocale::canonicalLocaleIdentifierFromString(value);
            if (identifier.empty() || identifier == "C" || identifier == "POSIX") identifier = "en_US";
            lastIdentifier = std::move(identifier);
            lastValue = std::move(value);
        }
        return lastIdentifier;
    }
    return "en_US";
}

// Swaps separators only, so "zh_Hans_CN" becomes "zh-Hans-CN"; the subtags themselves are not
// checked or reordered.
std::string bcp47Tag(std::string_view identifier) {
    std::string tag(identifier);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

icu::Locale icuLocale(const NSLocale& locale) { return icu::Locale(locale.icuLocaleName().c_str()); }

}  // namespace

// Only ICU's name is canonicalized; identifier_ keeps the caller's spelling, so "en-US" stays as
// given while icuName_ becomes "en_US". For AutoUpdating icuName_ stays empty, since
// icuLocaleName() works it out on each call.
NSLocale::NSLocale(Kind kind, std::string identifier) : kind_(kind), identifier_(std::move(identifier)) {
    if (kind_ == Kind::System)
        icuName_ = "en_US_POSIX";
    else if (kind_ == Kind::Fixed)
        icuName_ = canonicalLocaleIdentifierFromString(identifier_);
}

std::shared_ptr<NSLocale> NSLocale::localeWithLocaleIdentifier(std::string identifier) {
    return std::make_shared<NSLocale>(Kind::Fixed, std::move(identifier));
}

std::shared_ptr<NSLocale> NSLocale::currentLocale() {
    return std::make_shared<NSLocale>(Kind::Fixed, currentLocaleIdentifier());
}

std::shared_ptr<NSLocale> NSLocale::autoupdatingCurrentLocale() {
    // One shared instance for the process, kept behind a pointer that is never deleted so that it
    // outlives static destruction. It can be shared because it stores no identifier of its own.
    static const auto* locale = new std::shared_ptr<NSLocale>(std::make_shared<NSLocale>(Kind::AutoUpdating, std::string()));
    return *locale;
}

std::shared_ptr<NSLocale> NSLocale::systemLocale() {
    static const auto* locale = new std::shared_ptr<NSLocale>(std::make_shared<NSLocale>(Kind::System, std::string()));
    return *locale;
}

std::string NSLocale::currentLocaleIdentifier() {
    {
        std::lock_guard lock(localeSettingsMutex);
        // The return value is copied while the lock is still held. The environment is read only
        // after the lock is released.
        if (!currentIdentifierSetting().empty()) return currentIdentifierSetting();
    }
    return identifierFromEnvironment();
}

void NSLocale::setCurrentLocaleIdentifier(std::string identifier) {
    std::lock_guard lock(localeSettingsMutex);
    // Stored as given, without canonicalizing. Locales already made by currentLocale() keep their
    // old identifier.
    currentIdentifierSetting() = std::move(identifier);
}

std::vector<std::string> NSLocale::preferredLanguages() {
    {
        std::lock_guard lock(localeSettingsMutex);
        // The lock must end with this block: the fallback at the bottom calls
        // currentLocaleIdentifier(), which takes the same non-recursive mutex and would otherwise
        // deadlock.
        if (!preferredLanguagesSetting().empty()) return preferredLanguagesSetting();
    }
    std::vector<std::string> languages;
    std::string list = environment("MB_LANGUAGES");
    if (list.empty()) list = environment("LANGUAGE");
    size_t start = 0;
    // Splits at colons and skips empty items. For "de:fr" (size 5) the first pass takes 0 to 2 and
    // sets start to 3, the second takes 3 to 5 and sets start to 6, which ends the loop. A
    // trailing colon gives start equal to the size, which substr still accepts and turns into an
    // empty item.
    while (start <= list.size() && !list.empty()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string identifier = canonicalLocaleIdentifierFromString(std::string_view(list).substr(start, end - start));
        if (!identifier.empty() && identifier != "C" && identifier != "POSIX") languages.push_back(bcp47Tag(identifier));
        start = end + 1;
    }
    if (languages.empty()) languages.push_back(bcp47Tag(currentLocaleIdentifier()));
    return languages;
}

void NSLocale::setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(localeSettingsMutex);
    preferredLanguagesSetting() = std::move(languages);
}

std::vector<std::string> NSLocale::availableLocaleIdentifiers() {
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    std::vector<std::string> identifiers;
    identifiers.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) identifiers.emplace_back(locales[i].getName());
    return identifiers;
}

std::string NSLocale::canonicalLocaleIdentifierFromString(std::string_view text) {
    // POSIX names carry a character set and a modifier that are no part of the locale.
    std::string identifier(text.substr(0, text.find_first_of(".@")));
    for (char& c : identifier)
        if (c == '-') c = '_';
    // These names come back unchanged because callers compare against them: the environment
    // readers replace or skip "C" and "POSIX".
    if (identifier.empty() || identifier == "C" || identifier == "POSIX") return identifier;
    char buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_canonicalize(identifier.c_str(), buffer, sizeof buffer, &status);
    // When ICU fails, gives nothing or fills the buffer with no room for a terminator, the text
    // with its separators already changed is the answer, so input that is not empty never yields
    // an empty result.
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof buffer)) return identifier;
    return std::string(buffer, static_cast<size_t>(length));
}

std::string NSLocale::localeIdentifier() const {
    switch (kind_) {
        case Kind::System: return std::string();
        case Kind::AutoUpdating: return currentLocaleIdentifier();
        case Kind::Fixed: break;
    }
    return identifier_;
}

std::string NSLocale::icuLocaleName() const {
    // Canonicalized on every call, since the setting may have changed since the last one.
    if (kind_ == Kind::AutoUpdating) return canonicalLocaleIdentifierFromString(currentLocaleIdentifier());
    return icuName_;
}

std::string NSLocale::languageCode() const {
    // Answered before asking ICU, whose en_US_POSIX would report "en" here and "US" as the
    // country.
    if (kind_ == Kind::System) return std::string();
    return icuLocale(*this).getLanguage();
}

std::string NSLocale::countryCode() const {
    if (kind_ == Kind::System) return std::string();
    return icuLocale(*this).getCountry();
}

std::string NSLocale::scriptCode() const {
    if (kind_ == Kind::System) return std::string();
    return icuLocale(*this).getScript();
}

Value NSLocale::objectForKey(std::string_view key) const {
    std::string result;
    // Returns directly, past the empty check below, so the system locale gives an empty string for
    // its identifier but null for its language, country and script.
    if (key == NSLocaleIdentifier)
        return Value(localeIdentifier());
    else if (key == NSLocaleLanguageCode)
        result = languageCode();
    else if (key == NSLocaleCountryCode)
        result = countryCode();
    else if (key == NSLocaleScriptCode)
        result = scriptCode();
    if (result.empty()) return Value();
    return Value(std::move(result));
}

std::string NSLocale::displayNameForKey_value(std::string_view key, std::string_view value) const {
    if (key == NSLocaleIdentifier) return localizedStringForLocaleIdentifier(value);
    if (key == NSLocaleLanguageCode) return localizedStringForLanguageCode(value);
    if (key == NSLocaleCountryCode) return localizedStringForCountryCode(value);
    return std::string();
}

std::string NSLocale::localizedStringForLocaleIdentifier(std::string_view identifier) const {
    icu::Locale target(canonicalLocaleIdentifierFromString(identifier).c_str());
    icu::UnicodeString name;
    target.getDisplayName(icuLocale(*this), name);
    return icu_support::toUTF8(name);
}

std::string NSLocale::localizedStringForLanguageCode(std::string_view code) const {
    icu::Locale target(std::string(code).c_str());
    icu::UnicodeString name;
    target.getDisplayLanguage(icuLocale(*this), name);
    return icu_support::toUTF8(name);
}

std::string NSLocale::localizedStringForCountryCode(std::string_view code) const {
    // ICU reads the first subtag as a language, so a bare "DE" would mean German. The undetermined
    // language "und" in front puts the code in the region's place: "und_DE".
    icu::Locale target(("und_" + std::string(code)).c_str());
    icu::UnicodeString name;
    target.getDisplayCountry(icuLocale(*this), name);
    return icu_support::toUTF8(name);
}

bool NSLocale::isEqual(const Value& other) const {
    auto locale = other.asObject<NSLocale>();
    if (!locale) return false;
    if (locale.get() == this) return true;
    // Identifiers are compared as spelled, so "en-US" and "en_US" differ. The auto-updating locale
    // equals a fixed one while their identifiers match, but the system locale never equals a fixed
    // locale built from "".
    return (kind_ == Kind::System) == (locale->kind_ == Kind::System) && localeIdentifier() == locale->localeIdentifier();
}

// Equal locales share a hash because isEqual also requires equal identifiers. The auto-updating
// locale's hash changes with the setting, so it is no stable key in a hashed container.
size_t NSLocale::hash() const { return std::hash<std::string>{}(localeIdentifier()); }

std::string NSLocale::description() const {
    switch (kind_) {
        case Kind::System: return "<NSLocale system>";
        case Kind::AutoUpdating: return "<NSLocale autoupdating " + localeIdentifier() + ">";
        case Kind::Fixed: break;
    }
    return "<NSLocale " + identifier_ + ">";
}

NSLocaleLanguageDirection NSLocale::characterDirectionForLanguage(std::string_view isoLanguageCode) {
    if (isoLanguageCode.empty()) return NSLocaleLanguageDirectionUnknown;
    UErrorCode status = U_ZERO_ERROR;
    // A region may be present: "he-IL" becomes "he_IL" and ICU answers right to left.
    const std::string name = canonicalLocaleIdentifierFromString(isoLanguageCode);
    const ULayoutType layout = uloc_getCharacterOrientation(name.c_str(), &status);
    if (U_FAILURE(status)) return NSLocaleLanguageDirectionUnknown;
    switch (layout) {
    case ULOC_LAYOUT_LTR: return NSLocaleLanguageDirectionLeftToRight;
    case ULOC_LAYOUT_RTL: return NSLocaleLanguageDirectionRightToLeft;
    case ULOC_LAYOUT_TTB: return NSLocaleLanguageDirectionTopToBottom;
    case ULOC_LAYOUT_BTT: return NSLocaleLanguageDirectionBottomToTop;
    default: return NSLocaleLanguageDirectionUnknown;
    }
}
