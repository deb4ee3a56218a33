/*
 * Feeds documents to the parser and compares the delegate callbacks, recorded as lines of text in
 * the order they came. Documents held in memory go through one helper, which also checks that the
 * parse result and the parser's error agree. The stream tests need two threads: a writer fills the
 * output end of a bound pair while the test thread parses from the input end, and the writer is
 * joined before the events are compared.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSStream.h"
#include "Foundation/NSXMLParser.h"
#include "Support/TemporaryDirectory.h"

namespace {

// Writes every event as a line; texts of one run are joined.
class ParserRecorder : public NSXMLParserDelegate {
public:
    std::vector<std::string> events;
    std::optional<NSError> error;
    // The start callback of an element with this name aborts the parse.
    std::string abortAt;

    void parserDidStartDocument(NSXMLParser&) override { events.push_back("start document"); }
    void parserDidEndDocument(NSXMLParser&) override { events.push_back("end document"); }
    void parser_didStartElement_namespaceURI_qualifiedName_attributes(NSXMLParser& parser, std::string_view name,
                                                                      std::string_view uri, std::string_view qualified,
                                                                      const NSXMLAttributes& attributes) override {
        std::string line = "<" + std::string(name) + " ns=" + std::string(uri) + " q=" + std::string(qualified);
        for (const auto& [key, value] : attributes.items()) line += " " + key + "=" + value;
        // Recorded before the abort check, so the element that stops the parse still appears in
        // the list.
        events.push_back(line);
        if (name == abortAt) parser.abortParsing();
    }
    void parser_didEndElement_namespaceURI_qualifiedName(NSXMLParser&, std::string_view name, std::string_view,
                                                         std::string_view) override {
        events.push_back("</" + std::string(name));
    }
    void parser_foundCharacters(NSXMLParser&, std::string_view text) override { appendText("text:", text); }
    void parser_foundCDATA(NSXMLParser&, std::string_view text) override { appendText("cdata:", text); }
    void parser_parseErrorOccurred(NSXMLParser&, const NSError& e) override {
        // Kept as a line too, so tests can check that the error came last.
        events.push_back("error " + std::to_string(e.code));
        error = e;
    }

private:
    void appendText(const std::string& kind, std::string_view text) {
        // The parser may deliver one run in several calls, at entities for instance, and the split
        // is not part of what is tested: "one ", "<", "two" and ">" become "text:one <two>". CDATA
        // has its own prefix and so starts a new line.
        if (!events.empty() && events.back().starts_with(kind)) events.back() += text;
        else events.push_back(kind + std::string(text));
    }
};

struct Result {
    bool ok;
    std::shared_ptr<ParserRecorder> recorder;
};

Result parseXML(std::string_view xml, bool namespaces = true, std::string abortAt = {}) {
    auto parser = NSXMLParser::initWithData(Value::Data(xml.begin(), xml.end()));
    auto recorder = std::make_shared<ParserRecorder>();
    recorder->abortAt = std::move(abortAt);
    parser->setDelegate(recorder);
    parser->setShouldProcessNamespaces(namespaces);
    const bool ok = parser->parse();
    // Holds for each document parsed here: success without an error, or failure with one.
    EXPECT_EQ(ok, !parser->parserError().has_value());
    return {ok, recorder};
}

using Lines = std::vector<std::string>;

TEST(NSXMLParser, ReportsElementsNamespacesAttributesTextAndCDATAInOrder) {
    const char* xml = R"(<?xml version="1.0"?><rss xmlns:p="urn:p"><p:item a="x &amp; y" p:b="2">one &lt;two&gt;<![CDATA[<raw> & ]]></p:item></rss>)";
    auto result = parseXML(xml);
    ASSERT_TRUE(result.ok);
    // With namespaces on, p:item is split into the name "item", its URI and the qualified name.
    // The xmlns:p declaration is not reported as an attribute, while p:b keeps its prefix.
    EXPECT_EQ(result.recorder->events,
              (Lines{"start document", "<rss ns= q=rss", "<item ns=urn:p q=p:item a=x & y p:b=2", "text:one <two>",
                     "cdata:<raw> & ", "</item", "</rss", "end document"}));
    // With namespaces off, the declaration is an ordinary attribute, the name keeps its prefix,
    // and URI and qualified name are empty.
    result = parseXML(xml, false);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.recorder->events.at(1), "<rss ns= q= xmlns:p=urn:p");
    EXPECT_EQ(result.recorder->events.at(2), "<p:item ns= q= a=x & y p:b=2");
}

TEST(NSXMLParser, ExpandsInternalEntitiesButNeverLoadsExternalOnes) {
    TemporaryDirectory directory;
    const std::string secret = directory.pathFor("secret.txt");
    // The file must really hold the text before parsing starts, or its absence from the events
    // would prove nothing.
    std::ofstream(secret) << "SECRET";
    const std::string xml = "<!DOCTYPE r [<!ENTITY greeting \"hello\"><!ENTITY leak SYSTEM \"file://" + secret +
                            "\"><!ENTITY % remote SYSTEM \"http://127.0.0.1:9/x.dtd\"> %remote;]>"
                            "<r>&greeting; <a t=\"&greeting;!\"/>&leak;</r>";
    // The parse result is left unchecked: what matters is which entities were expanded, in text
    // and in attribute values, not whether skipping the external ones counts as an error.
    auto result = parseXML(xml);
    std::string all;
    for (const auto& line : result.recorder->events) all += line + "\n";
    EXPECT_NE(all.find("text:hello"), std::string::npos) << all;
    EXPECT_NE(all.find("t=hello!"), std::string::npos) << all;
    EXPECT_EQ(all.find("SECRET"), std::string::npos) << all;
}

TEST(NSXMLParser, HostileAndBrokenDocumentsEndInAnErrorAfterWhatWasRead) {
    // Each level refers ten times to the one before, so l9 would expand to 10^9 copies of "lol",
    // about 3 GB, from a document of under a kilobyte.
    std::string laughs = "<!DOCTYPE l [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><l>&l9;</l>";
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<d>";
    struct Case {
        const char* name;
        std::string xml;
        // Without a value, any error code will do.
        std::optional<int64_t> code;
    };
    // The last case has no declaration, so it is read as UTF-8, where E9 opens a three-byte
    // sequence that "<" cannot continue.
    const std::vector<Case> cases = {
        {"empty", "", NSXMLParserEmptyDocumentError},
        {"entity expansion", laughs, std::nullopt},
        {"too deep", deep, NSXMLParserInternalError},
        {"cut short", "<a><b>text", std::nullopt},
        {"misnested", "<a><b></a></b>", std::nullopt},
        {"undeclared entity", "<a>&nope;</a>", std::nullopt},
        {"latin-1 undeclared", "<a>caf\xE9</a>", NSXMLParserInvalidCharacterError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parseXML(c.xml);
        EXPECT_FALSE(result.ok);
        ASSERT_TRUE(result.recorder->error.has_value());
        if (c.code) {
            EXPECT_EQ(result.recorder->error->code, *c.code);
        }
        EXPECT_EQ(result.recorder->events.back().substr(0, 6), "error ");
        EXPECT_NE(result.recorder->events.back(), "end document");
    }
}

TEST(NSXMLParser, DeclaredLatin1ArrivesAsUTF8AndADelegateMayAbort) {
    auto result = parseXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>");
    ASSERT_TRUE(result.ok);
    // Events 0 and 1 are the document start and <a>. The single byte E9 arrives as the two UTF-8
    // bytes of é.
    EXPECT_EQ(result.recorder->events.at(2), "text:café");
    // After the abort neither the end of <stop>, nor <after>, nor the document end is reported;
    // the error is the last event.
    result = parseXML("<a><stop/><after/></a>", true, "stop");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.recorder->events,
              (Lines{"start document", "<a ns= q=a", "<stop ns= q=stop", "error 512"}));
}

TEST(NSXMLParser, ParsesAStreamWrittenInSmallPiecesAsItArrives) {
    std::string xml = "<feed>";
    for (int i = 0; i < 2000; ++i) xml += "<e n=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</e>";
    xml += "</feed>";
    std::shared_ptr<NSInputStream> input;
    std::shared_ptr<NSOutputStream> output;
    // The document has nearly 48,000 bytes and the buffer 4096, so the writer cannot finish before
    // the parser reads; on one thread this would never end.
    NSStream::getBoundStreamsWithBufferSize_inputStream_outputStream(4096, &input, &output);
    output->open();
    std::thread writer([&] {
        for (size_t offset = 0; offset < xml.size(); offset += 7) {
            const std::string_view piece = std::string_view(xml).substr(offset, 7);
            // A write may take fewer bytes than offered, so the rest of the piece is offered
            // again; a negative result ends the thread so that join can return.
            for (size_t done = 0; done < piece.size();) {
                const long written = output->write_maxLength(reinterpret_cast<const uint8_t*>(piece.data()) + done,
                                                             piece.size() - done);
                if (written < 0) return;
                done += size_t(written);
            }
        }
        // Closing marks the end of the document; without it the parser would go on waiting for
        // bytes.
        output->close();
    });
    auto parser = NSXMLParser::initWithStream(input);
    auto recorder = std::make_shared<ParserRecorder>();
    parser->setDelegate(recorder);
    EXPECT_TRUE(parser->parse());
    writer.join();
    // Two document events, two for <feed>, and a start, text and end for each of the 2000
    // elements: 6004. The first <e> is event 2, so the last starts at 2 + 3 * 1999. Its empty q
    // shows that namespace processing is off unless asked for.
    EXPECT_EQ(recorder->events.size(), 2u + 2u + 3u * 2000u);
    EXPECT_EQ(recorder->events.at(2 + 3 * 1999), "<e ns= q= n=1999");
}

// Where chunks end changes what libxml2 reads: through a one-byte buffer, a document in UTF-16 or
// UCS-4, well formed or broken, is read as it is when parsed whole.
TEST(NSXMLParser, AStreamArrivingByteByByteIsReadInTheDocumentsOwnEncoding) {
    using namespace std::string_view_literals;
    // Writes the little-endian byte order mark, then a zero byte after each character: "<" becomes
    // 3C 00. Right for ASCII input only.
    auto utf16le = [](std::string_view ascii) {
        std::string out = "\xFF\xFE";
        for (char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    // The sv suffix keeps the zero bytes; as plain C strings the UCS-4 cases would end at their
    // first byte. They hold four bytes per character, high byte first, and the second of them
    // breaks after its first "<".
    const std::string cases[] = {
        utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"c\">text</a>"),
        std::string("\0\0\0<\0\0\0a\0\0\0>\0\0\0x\0\0\0<\0\0\0/\0\0\0a\0\0\0>"sv),
        std::string("\0\0\0<!DO<"sv),
        "<a>plain</a>",
        "<a><b>cut off",
    };
    for (const std::string& xml : cases) {
        SCOPED_TRACE(testing::PrintToString(xml));
        const Result whole = parseXML(xml);
        std::shared_ptr<NSInputStream> input;
        std::shared_ptr<NSOutputStream> output;
        NSStream::getBoundStreamsWithBufferSize_inputStream_outputStream(1, &input, &output);
        output->open();
        std::thread writer([&] {
            for (char c : xml) {
                const auto byte = static_cast<uint8_t>(c);
                if (output->write_maxLength(&byte, 1) < 0) return;
            }
            output->close();
        });
        auto parser = NSXMLParser::initWithStream(input);
        auto recorder = std::make_shared<ParserRecorder>();
        parser->setDelegate(recorder);
        // Matches the default of parseXML, so that both runs report names in the same way.
        parser->setShouldProcessNamespaces(true);
        const bool ok = parser->parse();
        // A parse that fails early leaves bytes unread and the writer stuck on a full buffer.
        // Closing the input before the join makes its write fail, so the thread can end.
        input->close();
        writer.join();
        EXPECT_EQ(ok, whole.ok);
        // For a broken document only the failure has to agree; how much was reported before it is
        // not compared.
        if (whole.ok) {
            EXPECT_EQ(recorder->events, whole.recorder->events);
        }
    }
}

}  // namespace
