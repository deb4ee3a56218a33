/*
 * Checks how locale identifiers split into parts, where the current locale and the preferred
 * languages come from, and in which language names are shown. Lookups that depend on the process
 * environment run inside withEnvironment, which swaps one variable around a body, so nested calls
 * build up the state a lookup sees. A setting made through NSLocale outranks those variables, so
 * tests that use both sources read the environment before they make the overriding setting.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "DateTestSupport.h"
#include "Foundation/NSLocale.h"

using namespace date_tests;

namespace {

// Runs body with an environment variable set, restoring the old value afterwards.
template <class Body>
void withEnvironment(const char* name, const char* value, Body body) {
    const char* old = std::getenv(name);
    // The text is copied before setenv runs, because the pointer from getenv may go stale once the
    // environment changes. Afterwards old serves merely as a flag for whether the variable
    // existed.
    const std::string saved = old ? old : "";
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
    body();
    if (old)
        setenv(name, saved.c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

TEST(NSLocale, PartsOfIdentifiers) {
    struct Case {
        const char* identifier;
        const char* language;
        const char* country;
    };
    // In zh_Hant_TW the middle part is a script, so the country is TW and not Hant, and the
    // trailing part of en_US_POSIX does not disturb US. A hyphen separates parts as an underscore
    // does, yet the identifier is handed back as given.
    const Case cases[] = {
        {"en_US", "en", "US"}, {"de_DE", "de", "DE"}, {"fr", "fr", ""},
        {"zh_Hant_TW", "zh", "TW"}, {"pt-BR", "pt", "BR"}, {"en_US_POSIX", "en", "US"},
    };
    for (const auto& c : cases) {
        auto l = locale(c.identifier);
        EXPECT_EQ(l->localeIdentifier(), c.identifier);
        EXPECT_EQ(l->languageCode(), c.language) << c.identifier;
        EXPECT_EQ(l->countryCode(), c.country) << c.identifier;
        EXPECT_EQ(l->objectForKey(NSLocaleLanguageCode), Value(c.language)) << c.identifier;
        if (*c.country) {
            EXPECT_EQ(l->objectForKey(NSLocaleCountryCode), Value(c.country)) << c.identifier;
        }
        else
            EXPECT_TRUE(l->objectForKey(NSLocaleCountryCode).isNull()) << c.identifier;
    }
    EXPECT_EQ(locale("zh_Hant_TW")->scriptCode(), "Hant");
}

TEST(NSLocale, CurrentLocaleComesFromSettingThenEnvironment) {
    SettingsGuard guard;
    struct Case {
        const char* mbLocale;
        const char* lang;
        const char* expected;
    };
    // MB_LOCALE wins over LANG. Codeset and modifier are cut off, so de_DE.UTF-8 gives de_DE and
    // sr_RS@latin gives sr_RS, while C, POSIX or no variable at all falls back to en_US.
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", "de_DE"}, {nullptr, "C", "en_US"},         {nullptr, "POSIX", "en_US"},
        {nullptr, nullptr, "en_US"},       {"fr_FR", "de_DE.UTF-8", "fr_FR"}, {nullptr, "sr_RS@latin", "sr_RS"},
    };
    // Both variables are cleared so that values from the host cannot decide the result in place of
    // MB_LOCALE and LANG.
    withEnvironment("LC_ALL", nullptr, [&] {
        withEnvironment("LC_MESSAGES", nullptr, [&] {
            for (const auto& c : cases) {
                withEnvironment("MB_LOCALE", c.mbLocale, [&] {
                    withEnvironment("LANG", c.lang, [&] {
                        EXPECT_EQ(NSLocale::currentLocaleIdentifier(), c.expected) << (c.lang ? c.lang : "unset");
                        EXPECT_EQ(NSLocale::currentLocale()->localeIdentifier(), c.expected);
                    });
                });
            }
            withEnvironment("LANG", "de_DE.UTF-8", [] {
                NSLocale::setCurrentLocaleIdentifier("en_GB");
                EXPECT_EQ(NSLocale::currentLocale()->countryCode(), "GB");
            });
        });
    });
}

TEST(NSLocale, AutoupdatingFollowsTheSettingAndASnapshotDoesNot) {
    SettingsGuard guard;
    NSLocale::setCurrentLocaleIdentifier("en_US");
    auto snapshot = NSLocale::currentLocale();
    auto live = NSLocale::autoupdatingCurrentLocale();
    // Both objects are taken before this change: snapshot keeps US, while live has to look up the
    // setting when it is asked.
    NSLocale::setCurrentLocaleIdentifier("de_DE");
    EXPECT_EQ(snapshot->countryCode(), "US");
    EXPECT_EQ(live->countryCode(), "DE");
    EXPECT_EQ(live->localeIdentifier(), "de_DE");
}

TEST(NSLocale, SystemLocaleIsNeutral) {
    auto system = NSLocale::systemLocale();
    EXPECT_EQ(system->localeIdentifier(), "");
    EXPECT_EQ(system->countryCode(), "");
    EXPECT_EQ(system->icuLocaleName(), "en_US_POSIX");
    EXPECT_TRUE(system->objectForKey(NSLocaleCountryCode).isNull());
    EXPECT_EQ(NSLocale::systemLocale(), system);
}

TEST(NSLocale, EqualityAndDisplayNames) {
    EXPECT_TRUE(locale("en_US")->isEqual(Value(locale("en_US"))));
    EXPECT_FALSE(locale("en_US")->isEqual(Value(locale("en_GB"))));
    EXPECT_FALSE(locale("en_US")->isEqual(Value("en_US")));
    EXPECT_EQ(locale("en_US")->displayNameForKey_value(NSLocaleIdentifier, "de_DE"), "German (Germany)");
    // The receiver decides the language of the answer, and the argument is the code being named.
    EXPECT_EQ(locale("de_DE")->localizedStringForLanguageCode("fr"), "Französisch");
    EXPECT_EQ(locale("fr_FR")->localizedStringForCountryCode("US"), "États-Unis");
}

TEST(NSLocale, PreferredLanguages) {
    SettingsGuard guard;
    withEnvironment("MB_LANGUAGES", nullptr, [] {
        // The colon-separated list keeps its order, fr_CA becomes fr-CA, and C is dropped.
        withEnvironment("LANGUAGE", "fr_CA:de:C", [] {
            EXPECT_EQ(NSLocale::preferredLanguages(), (std::vector<std::string>{"fr-CA", "de"}));
        });
        withEnvironment("LANGUAGE", nullptr, [] {
            NSLocale::setCurrentLocaleIdentifier("pt_BR");
            EXPECT_EQ(NSLocale::preferredLanguages(), (std::vector<std::string>{"pt-BR"}));
        });
    });
    // This runs with the host's own variables back in place, so it also shows that an explicit
    // list wins over them.
    NSLocale::setPreferredLanguages({"ja-JP", "en-US"});
    EXPECT_EQ(NSLocale::preferredLanguages(), (std::vector<std::string>{"ja-JP", "en-US"}));
}
