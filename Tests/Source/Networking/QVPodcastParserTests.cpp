/*
 * Parses podcast feeds in RSS and Atom and compares the resulting model with expected text.
 * Fixture tests go from file bytes through parseWithData to a feed, which dump flattens into one
 * line for the feed and one per item, so a whole model is checked by one comparison. Broken feeds
 * must still yield the items read before the fault, with the failure reported through parseError.
 * The streaming tests serve a feed over local HTTP and bring the completion's result back to the
 * main thread before checking it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "Foundation/NSTimeZone.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSThread.h"
#include "Networking/QVPodcastParser.h"
#include "Networking/QVXMLStreamOperation.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TestHTTPServer.h"

namespace {

using Lines = std::vector<std::string>;

// Binary mode hands the parser the bytes exactly as stored, which matters for the fixtures in
// other encodings. A file that cannot be opened gives empty data, so a misspelt name appears as a
// wrong model and not as an error here.
Value::Data fixture(const std::string& name) {
    std::ifstream in(std::string(MB_TEST_DATA_DIR) + "/Podcasts/" + name, std::ios::binary);
    return Value::Data(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A dash marks an absent value, so a string that is present but empty still prints differently.
std::string text(const std::optional<std::string>& value) { return value ? *value : "-"; }

// The locale and time zone are fixed so that the text does not depend on the machine, and the
// milliseconds are printed so that lost fractions show.
std::string instant(const std::optional<NSDate>& date) {
    if (!date) return "-";
    NSDateFormatter formatter;
    formatter.setLocale(NSLocale::localeWithLocaleIdentifier("en_US_POSIX"));
    formatter.setTimeZone(NSTimeZone::timeZoneWithName("UTC"));
    formatter.setDateFormat("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'");
    return formatter.stringFromDate(*date);
}

// The model as lines: the feed, then one line per item.
Lines dump(const QVPodcastFeed& feed) {
    Lines lines = {"title=" + text(feed.title()) + " | description=" + text(feed.feedDescription()) +
                   " | author=" + text(feed.author()) + " | category=" + text(feed.category()) +
                   " | image=" + text(feed.imageURL()) + " | globalImage=" + text(feed.globalImageURL()) +
                   " | provider=" + text(feed.provider()) + " | newURL=" + text(feed.updatedFeedURL()) +
                   " | explicit=" + (feed.isExplicit() ? "yes" : "no")};
    for (const auto& item : feed.items()) {
        // The brackets after the description hold the element it was taken from, and the question
        // mark joins the enclosure's address to its separately stored parameters. Durations are
        // rounded to whole numbers, so small floating-point differences do not matter.
        lines.push_back("title=" + text(item->title()) + " | guid=" + text(item->guid()) + " | date=" + instant(item->pubDate()) +
                        " | description=" + text(item->itemDescription()) + " (" + text(item->itemDescriptionSourceElement()) +
                        ") | author=" + text(item->author()) + " | category=" + text(item->category()) +
                        " | duration=" + std::to_string(std::lround(item->duration())) + " | order=" + std::to_string(item->trackNum()) +
                        " | explicit=" + (item->isExplicit() ? "yes" : "no") + " | enclosure=" + text(item->enclosureURL()) +
                        " ? " + text(item->enclosureParameterString()) + " | mime=" + text(item->mimeType()) +
                        " | uti=" + text(item->uti()) + " | bytes=" + std::to_string(item->byteSize()));
    }
    return lines;
}

struct Parsed {
    Lines model;
    std::optional<NSError> error;
};

// The feed is flattened to strings before returning, so the result does not depend on the parser
// staying alive. The error belongs to the parse just made and is read after it.
Parsed parseFixture(const std::string& name) {
    auto parser = std::make_shared<QVPodcastParser>();
    auto feed = parser->parseWithData(fixture(name));
    return {dump(*feed), parser->parseError()};
}

TEST(QVPodcastParser, RSSWithTheStoresNamespaceInItsThreeSpellings) {
    const Parsed parsed = parseFixture("rss_store.xml");
    EXPECT_FALSE(parsed.error.has_value());
    // The first item's query string is split off the enclosure address into the parameters. The
    // other two items carry a guid equal to their enclosure address. In the last one the type
    // identifier agrees with the MIME type, PDF, although the address ends in .bin.
    const Lines expected = {
        "title=Reel Talk | description=Weekly talk about new films. | author=Reel Talk Crew | category=Film Reviews"
        " | image=https://cdn.example.com/reel.jpg | globalImage=https://cdn.example.com/reel-small.jpg"
        " | provider=Example Radio | newURL=https://feeds.example.com/reel-v2 | explicit=yes",
        "title=Episode 3: Sequels | guid=reel-3 | date=2024-03-05T09:30:00.000Z"
        " | description=<p>Rich <b>notes</b> & links</p> (encoded) | author=- | category=Film | duration=3723"
        " | order=12 | explicit=no | enclosure=https://cdn.example.com/ep3.mp3 ? token=abc&x=1 | mime=audio/mpeg"
        " | uti=public.audio | bytes=1234567",
        "title=Episode 2: Remakes | guid=https://cdn.example.com/caf%C3%A9%20ep2.m4v | date=-"
        " | description=Only a summary. (summary) | author=Guest Host | category=- | duration=75 | order=0"
        " | explicit=no | enclosure=https://cdn.example.com/caf%C3%A9%20ep2.m4v ? - | mime=video/x-m4v"
        " | uti=public.movie | bytes=0",
        "title=Episode 1: Pilot | guid=https://cdn.example.com/ep1.bin | date=- | description=- (-) | author=-"
        " | category=- | duration=0 | order=0 | explicit=no | enclosure=https://cdn.example.com/ep1.bin ? -"
        " | mime=application/pdf | uti=com.adobe.pdf | bytes=7",
    };
    EXPECT_EQ(parsed.model, expected);
}

TEST(QVPodcastParser, AtomWithAndWithoutItsNamespace) {
    // Unlike the RSS items, an Atom enclosure keeps its query string in the address and has no
    // separate parameters. Neither entry has a MIME type, yet both get a type identifier that fits
    // the file extension, even with a query string after it.
    const Lines plain = {
        "title=- | description=Notes on cinema, in Atom. | author=- | category=- | image=https://cdn.example.com/notes.png"
        " | globalImage=- | provider=- | newURL=- | explicit=no",
        "title=Second entry | guid=urn:notes:2 | date=2024-03-01T09:00:00.000Z | description=Short summary. (-)"
        " | author=Ada Writer | category=- | duration=0 | order=0 | explicit=no"
        " | enclosure=https://cdn.example.com/notes2.mp4 ? - | mime=- | uti=public.movie | bytes=2048",
        "title=First entry | guid=https://cdn.example.com/notes1.pdf?sig=1 | date=2024-03-01T04:30:00.000Z"
        " | description=- (-) | author=Pod Author | category=- | duration=0 | order=0 | explicit=no"
        " | enclosure=https://cdn.example.com/notes1.pdf?sig=1 ? - | mime=- | uti=com.adobe.pdf | bytes=0",
    };
    EXPECT_EQ(parseFixture("atom_plain.xml").model, plain);
    // The second entry has neither guid nor enclosure, and both stay absent. Its title keeps its
    // inline markup as text, and its quarter second survives as .250.
    const Lines namespaced = {
        "title=- | description=Namespaced Atom | author=- | category=- | image=- | globalImage=- | provider=-"
        " | newURL=- | explicit=no",
        "title=Zulu time | guid=urn:z:1 | date=2024-03-01T09:00:00.000Z | description=- (-) | author=- | category=-"
        " | duration=0 | order=0 | explicit=no | enclosure=https://cdn.example.com/z.m4a ? - | mime=- | uti=public.audio"
        " | bytes=5",
        "title=Fractions <i>too</i> | guid=- | date=2024-03-01T09:00:00.250Z | description=- (-) | author=-"
        " | category=- | duration=0 | order=0 | explicit=no | enclosure=- ? - | mime=- | uti=- | bytes=0",
    };
    EXPECT_EQ(parseFixture("atom_namespaced.xml").model, namespaced);
}

// Titles of the items a broken or hostile feed still gives, and whether it ends in an error.
TEST(QVPodcastParser, MalformedAndHostileFeedsKeepWhatCameBeforeTheFault) {
    struct Case {
        const char* file;
        const char* feedTitle;
        Lines items;
        bool error;
    };
    // The title and the finished items survive an error. An item still open when the data ends is
    // kept too, as "Half" shows. The external entity feed parses without error, while the
    // expansion feed fails before giving an item but keeps its title.
    const std::vector<Case> cases = {
        {"latin1.xml", "Café Stories", {"Crème brûlée"}, false},
        {"latin1_undeclared.xml", "Plain", {"Before"}, true},
        {"unclosed.xml", "Unclosed", {"Only"}, true},
        {"misnested.xml", "Misnested", {"Before"}, true},
        {"bad_entity.xml", "Entity", {"Good"}, true},
        {"cut_mid_item.xml", "Cut", {"Complete", "Half"}, true},
        {"hostile_external_entity.xml", "Hostile", {"Item"}, false},
        {"hostile_entity_expansion.xml", "Laughs", {}, true},
        {"hostile_deep_nesting.xml", "Deep", {"Shallow", "Deep"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto parser = std::make_shared<QVPodcastParser>();
        auto feed = parser->parseWithData(fixture(c.file));
        // The feed object is used without a null check because a failed parse still returns one,
        // holding what was read so far.
        EXPECT_EQ(text(feed->title()), c.feedTitle);
        Lines titles;
        for (const auto& item : feed->items()) titles.push_back(text(item->title()));
        EXPECT_EQ(titles, c.items);
        EXPECT_EQ(parser->parseError().has_value(), c.error);
    }
}

TEST(QVPodcastParser, EachParseStartsCleanAndDatesReadTheirZone) {
    auto parser = std::make_shared<QVPodcastParser>();
    parser->parseWithData(fixture("cut_mid_item.xml"));  // leaves an open item behind
    auto feed = parser->parseWithData(fixture("atom_namespaced.xml"));
    // The parse before this one ended in an error, as the table above shows for the same fixture,
    // so an absent error means that the state was reset.
    EXPECT_FALSE(parser->parseError().has_value());
    // The namespaced fixture has two entries of its own; an item left over from the cut feed would
    // raise the count.
    EXPECT_EQ(feed->items().size(), 2u);
    struct Case {
        const char* text;
        std::optional<double> since1970;
    };
    // 10:00 at one hour ahead of UTC is 09:00 UTC, which is 1709283600, with or without a colon in
    // the offset. A time without a zone is refused rather than read as local, and 30 February is
    // refused rather than rolled over into March.
    const std::vector<Case> cases = {
        {"2024-03-01T10:00:00+01:00", 1709283600}, {"2024-03-01T10:00:00+0100", 1709283600},
        {"2024-03-01T09:00:00Z", 1709283600},      {"2024-03-01T09:00:00", std::nullopt},
        {"2024-02-30T09:00:00Z", std::nullopt},    {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto date = QVPodcastParser::dateFromAtomDateString(c.text);
        // Two empty optionals compare equal, so the rows that must be refused go through the same
        // check. The instants are whole seconds, which a double holds exactly.
        EXPECT_EQ(date ? std::optional<double>(date->timeIntervalSince1970()) : std::nullopt, c.since1970) << c.text;
    }
    // RSS dates read quickly in their usual form agree with the date formatter's reading.
    NSDateFormatter formatter;
    formatter.setDateFormat("EEE, dd MMM yyyy HH:mm:ss zzz");
    formatter.setLocale(NSLocale::localeWithLocaleIdentifier("en"));
    // The formatter supplies the expected values, so this checks agreement rather than particular
    // instants. The last two strings depart from the usual form, one by trailing text and one by a
    // numeric offset, and must still be read as the formatter reads them.
    for (const char* rss : {"Tue, 05 Mar 2024 09:30:00 GMT", "Thu, 29 Feb 2024 23:59:59 GMT", "Sun, 01 Jan 2023 00:00:00 GMT",
                            "Fri, 31 Dec 1999 12:00:00 GMT trailing", "Tue, 05 Mar 2024 09:30:00 +0100"}) {
        size_t length = 0;
        EXPECT_EQ(parser->dateFromRSSDateString(rss), formatter.getObjectValue_forString_range(rss, &length)) << rss;
    }
    EXPECT_EQ(QVPodcastParser::UTIFromMIMEType("audio/x-aiff"), std::string(kQVUTITypeAudio));
    // A MIME type with no matching category gives no identifier instead of a generic one. The
    // extension lookup below ignores case.
    EXPECT_EQ(QVPodcastParser::UTIFromMIMEType("text/plain"), std::nullopt);
    EXPECT_EQ(QVPodcastParser::UTIByExtension("EPUB"), std::string(kQVUTITypeEpub));
}

TEST(QVPodcastParser, AHugeFeedStreamsFromTheServerIntoItsModel) {
    // The server lambdas use this count without capturing it, which the language allows because it
    // is a constexpr whose value alone is read.
    constexpr int kItems = 20000;
    TestHTTPServer server;
    server.get("/huge.xml", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/rss+xml", [](size_t, httplib::DataSink& sink) {
            std::string head = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Huge</title>";
            sink.write(head.data(), head.size());
            // One call of the provider sends the whole feed, an item per write, so the document
            // never exists in memory as a single string on the server side.
            for (int i = 0; i < kItems; ++i) {
                const std::string item = "<item><title>Item " + std::to_string(i) + "</title><guid>g" + std::to_string(i) +
                                         "</guid><description>Some words about item " + std::to_string(i) +
                                         ".</description><enclosure url=\"http://cdn.example.com/" + std::to_string(i) +
                                         ".mp3\" length=\"100\" type=\"audio/mpeg\"/></item>\n";
                // A failed write means that the client has gone, and returning false ends the
                // response early.
                if (!sink.write(item.data(), item.size())) return false;
            }
            const std::string tail = "</channel></rss>";
            sink.write(tail.data(), tail.size());
            // Marks the end of the chunked body. Without it the server would call the provider
            // again and send a second copy of the feed.
            sink.done();
            return true;
        });
    });
    auto parser = std::make_shared<QVPodcastParser>();
    std::shared_ptr<QVPodcastFeed> result;
    parser->parseStreamFromURL_withCompletionBlock(NSURL::URLWithString(server.url("/huge.xml")),
                                                   [&](std::shared_ptr<QVPodcastFeed> feed) {
                                                       // The assignment is posted to the main thread, where
                                                       // the loop below reads the variable, so it needs no
                                                       // lock. The feed is captured by value because the
                                                       // callback's parameter is gone by the time the
                                                       // posted block runs.
                                                       NSThread::performOnMainThread([&, feed] { result = feed; }, false);
                                                   });
    ASSERT_TRUE(runMainLoopUntil([&] { return result != nullptr; }, 60));
    EXPECT_FALSE(parser->parseError().has_value());
    ASSERT_EQ(result->items().size(), size_t(kItems));
    // Items are numbered from 0, so the last of the 20000 is 19999. Finding it at the back shows
    // that the order was kept to the end.
    EXPECT_EQ(text(result->items().back()->title()), "Item 19999");
    EXPECT_EQ(text(result->items().back()->uti()), kQVUTITypeAudio);
}

TEST(QVPodcastParser, AnErrorPageIsNeverParsed) {
    TestHTTPServer server;
    // The body is a well-formed feed with a title, so the missing title below shows that the
    // status alone kept it from being parsed.
    server.serve("/gone.xml", 404, "<rss version=\"2.0\"><channel><title>Not found</title></channel></rss>", "application/xml");
    auto parser = std::make_shared<QVPodcastParser>();
    std::shared_ptr<QVPodcastFeed> result;
    parser->parseStreamFromURL_withCompletionBlock(NSURL::URLWithString(server.url("/gone.xml")),
                                                   [&](std::shared_ptr<QVPodcastFeed> feed) {
                                                       NSThread::performOnMainThread([&, feed] { result = feed; }, false);
                                                   });
    // The completion runs on failure as well and delivers a feed without content, so waiting for a
    // non-null result works for both outcomes.
    ASSERT_TRUE(runMainLoopUntil([&] { return result != nullptr; }, 20));
    EXPECT_EQ(result->title(), std::nullopt);
    ASSERT_TRUE(parser->parseError().has_value());
    // The domain tells a failed request from a fault in the XML itself.
    EXPECT_EQ(parser->parseError()->domain, QVXMLStreamOperationErrorDomain);
}

}  // namespace
