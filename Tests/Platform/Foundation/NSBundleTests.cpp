/*
 * Looks up localized strings and resource files in a fixture bundle under different locales, and
 * runs the strings table parser on short texts. The current locale and the main bundle path are
 * process settings, not parts of a bundle, so a test sets the locale before it asks and the
 * fixture puts both back afterwards. Lookups go from the current language to English and then to
 * the top folder, and end at the caller's fallback value or the key itself.
 */
#include "Foundation/NSBundle.h"
#include "Foundation/NSLocale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "Foundation/NSString.h"
#include "System/SystemLog.h"

namespace {

const std::string kBundle = std::string(MB_TEST_DATA_DIR) + "/Strings/Bundle";

// A bundle over the fixture with the given current locale; the locale and the system log are
// restored afterwards.
class NSBundleTest : public ::testing::Test {
protected:
    void SetUp() override { SystemLog::setSystemLogEnabled(false); }
    void TearDown() override {
        NSLocale::setCurrentLocaleIdentifier({});
        NSBundle::setMainBundlePath({});
        SystemLog::setSystemLogEnabled(true);
    }
    // Changes the locale for the whole process, so bundles made earlier follow it too.
    static std::shared_ptr<NSBundle> bundleIn(const std::string& locale) {
        NSLocale::setCurrentLocaleIdentifier(locale);
        return std::make_shared<NSBundle>(kBundle);
    }
};

}  // namespace

TEST_F(NSBundleTest, LooksUpKeysByLanguageThenEnglishThenTopFolder) {
    struct Case {
        const char* locale;
        const char* key;
        const char* value;
        const char* table;
        std::string expected;
    };
    // The rows for missing keys fix the last step: a given value is returned, and with an empty
    // value the key comes back, even when the table does not exist. In the German row the literal
    // is split before the "e", since a hex escape takes in every hex digit that follows and would
    // swallow it.
    const Case cases[] = {
        {"en_US", "DURATION_FORMAT_MINUTES", "", "", "%@:%@"},
        {"fr_FR", "DURATION_FORMAT_MINUTES", "", "", "%@ min %@ s"},          // UTF-16 LE with BOM
        {"fr_FR", "Quoted_Text_Format", "", "", "\xC2\xAB %@ \xC2\xBB"},
        {"fr_FR", "DURATION_FORMAT_HOURS", "", "", "%@:%@:%@"},               // falls back to English
        {"de_DE", "Umlaut", "", "", "Gr\xC3\xB6\xC3\x9F" "e"},               // UTF-16 BE with BOM
        {"pt_BR", "DURATION_FORMAT_MINUTES", "", "", "%@ min e %@ s"},        // UTF-16 without BOM
        {"en_US", "ROOT_ONLY", "", "", "From the top folder"},
        {"en_US", "ONLY_IN_ENGLISH", "", "", "English text"},
        {"en_US", "Quoted_Text_Format", "", "", "\xE2\x80\x9C%@\xE2\x80\x9D"},
        {"en_US", "Multi\nline key", "", "", "value"},
        {"en_US", "BareKey", "", "", "bare.value"},
        {"en_US", "SelfValued", "", "", "SelfValued"},
        {"en_US", "ALL", "", "Filters", "All Movies"},
        {"en_US", "ALL", "", "", "ALL"},                                      // other table
        {"en_US", "MISSING", "", "", "MISSING"},
        {"en_US", "MISSING", "Fallback", "", "Fallback"},
        {"en_US", "MISSING", "", "NoSuchTable", "MISSING"},
    };
    for (const Case& c : cases) {
        const auto bundle = bundleIn(c.locale);
        EXPECT_EQ(bundle->localizedStringForKey_value_table(c.key, c.value, c.table), c.expected)
            << c.locale << " " << c.key;
    }
}

// One bundle asked again after the language changed answers in the new language.
TEST_F(NSBundleTest, OneBundleFollowsTheCurrentLanguage) {
    const auto bundle = bundleIn("fr_FR");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("DURATION_FORMAT_MINUTES"), "%@ min %@ s");
    NSLocale::setCurrentLocaleIdentifier("pt_BR");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("DURATION_FORMAT_MINUTES"), "%@ min e %@ s");
    // English and then French again: going back must not return strings kept from the language in
    // between.
    NSLocale::setCurrentLocaleIdentifier("en_US");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("DURATION_FORMAT_MINUTES"), "%@:%@");
    NSLocale::setCurrentLocaleIdentifier("fr_FR");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("DURATION_FORMAT_MINUTES"), "%@ min %@ s");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("DURATION_FORMAT_HOURS"), "%@:%@:%@");
}

TEST_F(NSBundleTest, EscapesDecodeToTheirCharacters) {
    const auto bundle = bundleIn("en");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("Escapes"),
              "tab\there\nnew line \"quoted\" back\\slash \xC3\xA9 \xF0\x9F\x8E\xAC");
}

TEST_F(NSBundleTest, BrokenTableIsEmptyAndOtherLanguagesStillAnswer) {
    const auto bundle = bundleIn("es_ES");
    // The Spanish table cannot be parsed, so the English text answers. One bad file must not stop
    // the whole lookup.
    EXPECT_EQ(bundle->localizedStringForKey_value_table("DURATION_FORMAT_MINUTES"), "%@:%@");
    EXPECT_EQ(bundle->localizedStringForKey_value_table("missing", "x"), "x");
}

TEST_F(NSBundleTest, FindsResourcesAtTheTopAndInLocalizationFolders) {
    auto bundle = bundleIn("fr_FR");
    EXPECT_EQ(bundle->pathForResource_ofType("Credits", "txt"), kBundle + "/fr.lproj/Credits.txt");
    // The extension may be part of the name, with the type left empty; the same file is found.
    EXPECT_EQ(bundle->pathForResource_ofType("Credits.txt", ""), kBundle + "/fr.lproj/Credits.txt");
    EXPECT_EQ(bundle->pathForResource_ofType_inDirectory("sample", "json", "Feeds"), kBundle + "/Feeds/sample.json");
    // A type with a leading dot gives one dot, not two. The file in the top folder is expected
    // here although the locale is French.
    EXPECT_EQ(bundle->pathForResource_ofType("Localizable", ".strings"), kBundle + "/Localizable.strings");
    // The file exists only under "Feeds", so without that directory it is not found: subfolders
    // are not searched.
    EXPECT_EQ(bundle->pathForResource_ofType("sample", "json"), std::nullopt);
    EXPECT_EQ(bundle->pathForResource_ofType("", "txt"), std::nullopt);
    bundle = bundleIn("ja_JP");
    // There is no Japanese copy, so the path comes from the English folder, the fourth in the
    // order checked below.
    EXPECT_EQ(bundle->pathForResource_ofType("Credits", "txt"), kBundle + "/en.lproj/Credits.txt");
    EXPECT_EQ(bundle->localizationFolders(),
              (std::vector<std::string>{"ja_JP.lproj", "ja-JP.lproj", "ja.lproj", "en.lproj", "Base.lproj"}));
}

TEST_F(NSBundleTest, MainBundleFollowsTheSetting) {
    NSBundle::setMainBundlePath(kBundle);
    EXPECT_EQ(NSBundle::mainBundle()->resourcePath(), kBundle);
    // Compares pointers: repeated calls must hand out the same object while the path is unchanged.
    EXPECT_EQ(NSBundle::mainBundle(), NSBundle::mainBundle());
    NSLocale::setCurrentLocaleIdentifier("en_US");
    EXPECT_EQ(NSBundle::mainBundle()->localizedStringForKey_value_table("ALL", "", "Filters"), "All Movies");
    NSBundle::setMainBundlePath({});
    // An environment variable that is set but empty counts as unset, and the folder compiled into
    // the tests is expected instead.
    const char* env = std::getenv("MB_RESOURCES_DIR");
    EXPECT_EQ(NSBundle::mainBundle()->resourcePath(),
              NSString::stringByAppendingPathComponent(env && *env ? env : MB_RESOURCES_DIR, ""));
    // A folder that does not exist gives a null pointer, not an empty bundle.
    EXPECT_EQ(NSBundle::bundleWithPath(kBundle + "/nothing-here"), nullptr);
    EXPECT_NE(NSBundle::bundleWithPath(kBundle), nullptr);
}

TEST_F(NSBundleTest, TablesAreReadOnceAndSafelyFromManyThreads) {
    const auto bundle = bundleIn("fr_FR");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        // The bundle is new, so the first lookups of the eight threads compete to load its tables.
        // The hours key falls back to English while the quoted text is French, so two tables are
        // involved. Mismatches are counted in an atomic and checked once after the joins.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (bundle->localizedStringForKey_value_table("DURATION_FORMAT_HOURS") != "%@:%@:%@") ++wrong;
                if (bundle->localizedStringForKey_value_table("Quoted_Text_Format") != "\xC2\xAB %@ \xC2\xBB") ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// An empty optional means a syntax error, while an empty table is a valid result for text without
// entries. The last check passes its length of 4 because the bytes include a zero, which would end
// a plain C string too early.
TEST(StringsTableParser, GrammarTable) {
    using Table = NSBundle::StringsTable;
    struct Case {
        std::string text;
        std::optional<Table> expected;
    };
    // In the escape row, octal 101 is 65, the letter A, and the unknown escape before x just drops
    // its backslash, giving "Ax". A lone surrogate written as an escape becomes the replacement
    // character, EF BF BD in UTF-8, and the table is still accepted.
    const Case cases[] = {
        {"", Table{}},
        {"  /* only a comment */ // and another\n", Table{}},
        {"\"a\" = \"1\"; \"a\" = \"2\";", Table{{"a", "2"}}},  // the last entry wins
        {"'single' = 'quotes';", Table{{"single", "quotes"}}},
        {"key=value;", Table{{"key", "value"}}},
        {"\"o\" = \"\\101\\x\";", Table{{"o", "Ax"}}},
        {"\"lone\" = \"\\UD83C\";", Table{{"lone", "\xEF\xBF\xBD"}}},
        {"\xEF\xBB\xBF\"bom\" = \"ok\";", Table{{"bom", "ok"}}},
        {"\"a\" = \"1\"", std::nullopt},          // no semicolon
        {"\"a\" = ;", std::nullopt},
        {"\"a\" \"b\";", std::nullopt},
        {"\"unterminated = \"x\";\n\"y", std::nullopt},
        {"\"a\" = \"b\"; /* open", std::nullopt},
        {"= \"b\";", std::nullopt},
        {"\"a\" = \"\xFF\";", std::nullopt},     // not UTF-8
        {"\"a\" = \"b\\", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(NSBundle::parseStringsTable(c.text, &error), c.expected) << c.text;
        // The message must be filled exactly when parsing fails, so callers can rely on either
        // sign.
        EXPECT_EQ(error.empty(), c.expected.has_value()) << c.text << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(NSBundle::parseStringsTable("\"a\" = \"b\";\n\n\"c\" = \"d\"", &error));
    EXPECT_EQ(error, "line 3: expected ';'");
    // UTF-16 with an unpaired surrogate is not text.
    EXPECT_FALSE(NSBundle::parseStringsTable(std::string("\xFF\xFE\x00\xD8", 4)));
}
