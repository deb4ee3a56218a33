#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "BasicDetails.h"
#include "BasicDetailsBuilder.h"
#include "Builder.h"
#include "BuilderEntityTable.h"
#include "AppSettings.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "MovieSummaryBuilder.h"
#include "RelatedContent.h"
#include "RelatedContentBuilder.h"
#include "StoreKit/SKStoreSettings.h"
#include "UIKit/UIApplication.h"

namespace {

TEST(Builder, EntityTableHasItsRowsInOrder) {
    std::set<std::string_view> keys;
    for (const auto& row : kBuilderEntityTable) keys.insert(row.key);
    EXPECT_EQ(keys.size(), 444u);
    // Landmarks of the blocks: the dashes and quotes first, "&amp;" after the punctuation of 38, the
    // Latin-1 names, the wide characters, the repeats and the hexadecimal references last.
    struct Landmark {
        size_t row;
        const char* key;
        const char* replacement;
    } landmarks[] = {
        {0, "&ndash;", "-"},      {8, "&rsquo;", "\u2019"}, {12, "%u2022", "-"},    {13, "&#33;", "!"},
        {17, "&quot;", "\""},     {77, "&#160;", " "},      {148, "&#192;", "\u00c0"}, {275, "&#338;", "\u0152"},
        {296, "&euro;", "\u20ac"}, {297, "&#160;", " "},    {447, "&#91;", "["},    {477, "&amp;", "&"},
        {478, "&#x5B;", "["},     {623, "&#xFF;", "\u00ff"},
    };
    for (const Landmark& l : landmarks) {
        EXPECT_EQ(kBuilderEntityTable[l.row].key, l.key) << "row " << l.row;
        EXPECT_EQ(kBuilderEntityTable[l.row].replacement, l.replacement) << "row " << l.row;
    }
    // "&amp;" comes after every row of 33 to 38 and before the Latin-1 block.
    size_t amp = 0;
    while (kBuilderEntityTable[amp].key != "&amp;") ++amp;
    EXPECT_EQ(kBuilderEntityTable[amp - 1].key, "&#038;");
}

TEST(Builder, ReplacesEntitiesInTableOrder) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Fast &amp; Furious", "Fast & Furious"},
        {"Tom &amp; Jerry&#8482;", "Tom & Jerry\u2122"},
        {"Caf&eacute; &#44; &#x2C;", "Caf\u00e9 , ,"},
        {"Don&rsquo;t", "Don't"},
        {"A&nbsp;B", "A B"},
        {"&#352;", "_"},
        {"&#xA0;x&#xAD;", " x-"},
        {"Ben (R)", "Ben (R)"},
        {"%u2122", "%u2122"},
        {"&AMP;", "&AMP;"},
        {"", ""},
        // "&amp;" is decoded after the dash rows, so an escaped dash entity survives it.
        {"&amp;lt;", "<"},
        {"&amp;amp;", "&"},
        {"&amp;ndash;", "&ndash;"},
        // "(R)" is replaced only while an "&" is left when its row comes.
        {"Rocky(R) &eacute;", "Rocky\u00ae \u00e9"},
        {"&eacute; Rocky(R)", "\u00e9 Rocky\u00ae"},
        {"&#33; Rocky(R)", "! Rocky(R)"},
        {"&#96; &#x60;", "' `"},
        {"&#190; &frac34; &#189;", "_ _ \u00bd"},
        {"no entity & here", "no entity & here"},
    };
    for (const Case& c : cases) EXPECT_EQ(Builder::replaceHtmlFormattingForDisplay(c.in), c.out) << c.in;
}

TEST(Builder, KeepsOneDecodedTextPerInput) {
    EXPECT_EQ(Builder::cachedReplacementForText("plain text"), nullptr);
    auto first = Builder::cachedReplacementForText("Pride &amp; Prejudice");
    auto second = Builder::cachedReplacementForText("Pride &amp; Prejudice");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(*first, "Pride & Prejudice");

    // Threads decoding the same texts at once all get the same answer and the same kept object.
    std::vector<std::thread> threads;
    std::vector<const std::string*> seen(8);
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 200; ++i) {
                Builder::replaceHtmlFormattingForDisplay("Rock &amp; Roll " + std::to_string(i));
            }
            seen[t] = Builder::cachedReplacementForText("Rock &amp; Roll 7").get();
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(*seen[0], "Rock & Roll 7");
}

TEST(Builder, DecodedTextsAreLetGoOnAMemoryWarning) {
    const auto kept = Builder::cachedReplacementForText("Fast &amp; Furious");
    ASSERT_TRUE(kept);
    EXPECT_EQ(Builder::cachedReplacementForText("Fast &amp; Furious"), kept);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    const auto decodedAgain = Builder::cachedReplacementForText("Fast &amp; Furious");
    ASSERT_TRUE(decodedAgain);
    EXPECT_NE(decodedAgain, kept);
    EXPECT_EQ(*decodedAgain, "Fast & Furious");
}

TEST(Builder, DateFormatterIsPerThread) {
    NSDateFormatter* here = &Builder::dateFormatter();
    EXPECT_EQ(&Builder::dateFormatter(), here);
    // Builders set the format they read with, so a thread's formatter keeps whatever the last one
    // set: the default is checked where nothing has used it yet.
    NSDateFormatter* there = nullptr;
    std::string firstFormat;
    std::thread([&] {
        there = &Builder::dateFormatter();
        firstFormat = there->dateFormat();
    }).join();
    EXPECT_NE(there, here);
    EXPECT_EQ(firstFormat, "yyyy-MM-dd");
}

TEST(Builder, KeepsOnlyWebLinksAndJoinsHostPaths) {
    const std::string root = AppSettings::contentHostRoot();
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"/images/a.jpg", root + "/images/a.jpg"},
        {"http://cdn.example/a.jpg", "http://cdn.example/a.jpg"},
        {"HTTPS://cdn.example/a.jpg", "HTTPS://cdn.example/a.jpg"},
        {"ftp://cdn.example/a.jpg", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"images/a.jpg", std::nullopt},
        {"http:nohost", std::nullopt},
        {"", std::nullopt},
        {"http://bad host/", std::nullopt},
        {"http://[::1]:8642/a.jpg", "http://[::1]:8642/a.jpg"},
        {"http://%63dn.example/a.jpg", "http://%63dn.example/a.jpg"},
        {"http://[]/a.jpg", std::nullopt},
        {"http://%zz/a.jpg", std::nullopt},
    };
    for (const Case& c : cases) {
        // The text a holder keeps to make the link later is the one the link is made from.
        EXPECT_EQ(Builder::feedLinkText(c.in), c.out) << c.in;
        auto url = Builder::feedURL(c.in);
        if (c.out) {
            ASSERT_TRUE(url) << c.in;
            EXPECT_EQ(url->absoluteString(), *c.out);
        } else {
            EXPECT_FALSE(url) << c.in << " gave " << url->absoluteString();
        }
    }
}

TEST(Builder, StoreLinksMayCarryTheStoresSchemeAndNoOtherLinkDoes) {
    const std::string store = std::string(SKStoreSettings::kStoreURLScheme) + "://store.example/movie/id20001?mt=6";
    struct Case {
        std::string in;
        bool storeLink;  // kept as a store link
        bool feedLink;   // kept as a link that is fetched
    } cases[] = {
        {store, true, false},
        {"http://store.example/movie/id20001", true, true},
        {"HTTPS://store.example/movie/id20001", true, true},
        {"ftp://store.example/movie/id20001", false, false},
        {"javascript:alert(1)", false, false},
        {"file:///etc/passwd", false, false},
        {"movie/id20001", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto link = Builder::storeURL(c.in);
        EXPECT_EQ(link != nullptr, c.storeLink);
        if (link) {
            EXPECT_EQ(link->absoluteString(), c.in);
        }
        EXPECT_EQ(Builder::feedURL(c.in) != nullptr, c.feedLink);

        BasicDetails details;
        BasicDetailsBuilder::build_withData(details, Value::dictionary({{"RodudIRL", c.in}}));
        EXPECT_EQ(details.RodudIrl() != nullptr, c.storeLink);
        const auto related = RelatedContentBuilder::build(Value::dictionary({{"url", c.in}, {"image", c.in}}));
        EXPECT_EQ(related->link() != nullptr, c.storeLink);
        EXPECT_EQ(related->imageLink() != nullptr, c.feedLink);  // images are fetched: web links only
    }
}

TEST(Builder, LogLinesQuoteABoundedPartOfAValue) {
    const std::string huge(5 << 20, 'x');
    for (const Value& value : {Value(huge), Value::array({huge}), Value(Value::Data(huge.size(), 7))}) {
        const std::string quoted = Builder::quotedForLog(value);
        EXPECT_LE(quoted.size(), Builder::kLogQuoteLimit + 64);
        EXPECT_NE(quoted.find("bytes"), std::string::npos) << quoted;
    }
    EXPECT_EQ(Builder::quotedForLog(Value(42)), "42");
    // A cut never splits a character.
    std::string text;
    for (size_t i = 0; i < Builder::kLogQuoteLimit; ++i) text += "\xC3\xA9";
    EXPECT_TRUE(NSString::isValidUTF8(Builder::quotedForLog(Value(text))));

    testing::internal::CaptureStderr();
    MovieSummaryBuilder::Summaries summaries;
    MovieSummaryBuilder::addSummary(summaries, Value(huge));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(summaries.empty());
    EXPECT_LT(logged.size(), 4096u);
    EXPECT_NE(logged.find("not a dictionary"), std::string::npos);
}

TEST(Builder, WalksAnyValueWithoutFault) {
    auto parsed = Builder::parse(R"({"a": [1, "x", null, {"b": [true, {"c": 2.5}]}], "d": {}})");
    ASSERT_TRUE(parsed);
    Builder::testReturns(*parsed);
    Builder::testReturns(Value("text"));
    Builder::testReturns(Value());
    EXPECT_FALSE(Builder::parse("{not json"));
}

}  // namespace

// A "/" path joined to the content host's root is checked on the path alone once the root is known to
// be good: every such link must be kept exactly when the whole joined text parses as a fetchable link.
TEST(Builder, PathsJoinedToTheRootAreKeptExactlyWhenTheWholeLinkIs) {
    const std::string before = AppSettings::contentHostRoot();
    const char* paths[] = {"/images/a.jpg", "/", "/a b.jpg", "/a%41.jpg", "/a%4.jpg", "/a%zz", "/a.jpg?w=1&h=2",
                           "/a.jpg?w=[1]", "/a.jpg#f", "/a.jpg#f#g", "/a.jpg#[f]", "/[a].jpg", "//cdn.example/a.jpg",
                           "///a.jpg", "/a\x01.jpg", "/caf\xc3\xa9.jpg", "/a?b#c?d", "/%",
                           "/a?b?c", "/a#b?c", "/a%", "/a]", "/a^b", "/##", "/a%4A", "/!$&'()*+,;=:@-._~"};
    for (const char* setting : {"http://localhost:9000", "https://[::1]:8642", "HTTP://h"}) {
        ASSERT_TRUE(AppSettings::setContentHostRoot(setting)) << setting;
        const std::string root = AppSettings::contentHostRoot();  // as the setting keeps it
        for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the root this thread checked before
            for (const char* path : paths) {
                const std::string whole = root + path;
                const auto parts = NSURL::parseView(whole);
                const bool fetchable = parts && parts->host && !parts->host->empty();
                EXPECT_EQ(Builder::feedLinkText(path), fetchable ? std::optional(whole) : std::nullopt)
                    << root << " " << path;
            }
        }
    }
    AppSettings::setContentHostRoot("");
    if (AppSettings::contentHostRoot() != before) AppSettings::setContentHostRoot(before);
}
