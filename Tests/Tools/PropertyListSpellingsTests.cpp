// One table of the ways an XML property list may be spelt, read by every store that keeps one in a
// file and by the sync server, which reads one from each request: what XML allows is read, with the
// value it spells (a byte-order mark first, a character reference in an integer, a key or a date, a
// '"' in single quotes, an entity the internal subset declares), and what XML forbids is refused (a
// reference to a character no document may hold, a declaration after spaces, an encoding that is not
// UTF-8, anything but white space, comments and instructions after the root element, a comment
// holding "--", a real that is no number, an entity that is external or expands past any bound), as
// damage, the way each store treats a damaged file.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Annotations/AEAnnotationCloudSyncProcessor.h"
#include "Annotations/AEAnnotationCloudSyncState.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSData.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSUserDefaults.h"
#include "Service/MovieNotificationDB.h"
#include "Storage/QVXLibraryPlist.h"
#include "StoreServices/StoreAccountStore.h"
#include "Support/ChildSanitizerOptions.h"
#include "Support/ShellCommand.h"
#include "Support/TemporaryDirectory.h"
#include "SyncServer/SyncTestSupport.h"

namespace {

// A spelling of a store's document, made from the document as our writer writes it.
struct PropertyListSpelling {
    std::string name;
    std::function<std::string(const std::string& xml)> spell;
    bool read;
    // For a spelling of an entry added at the top ("spelt"): the value it spells, for the stores that
    // show every entry.
    std::optional<Value> spelt;
};

const std::string kSpellingDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kSpellingRoot = "<plist version=\"1.0\">\n<dict>\n";

std::string spellingWithout(std::string text, const std::string& part) {
    const size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

std::string spellingReplaced(std::string text, const std::string& part, const std::string& by) {
    const size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    if (at != std::string::npos) text.replace(at, part.size(), by);
    return text;
}

// The document with its document type declaration spelt as `spell` makes it from the writer's.
std::string spellingWithDocumentType(const std::string& xml, const std::function<std::string(const std::string&)>& spell) {
    const size_t at = xml.find("<!DOCTYPE");
    const size_t end = at == std::string::npos ? at : xml.find('>', at);
    EXPECT_NE(end, std::string::npos) << xml;
    if (end == std::string::npos) return xml;
    return xml.substr(0, at) + spell(xml.substr(at, end + 1 - at)) + xml.substr(end + 1);
}

// The document with an entry spelt as given first in its top dictionary.
PropertyListSpelling spellingOfEntry(std::string entry, std::optional<Value> value) {
    const bool read = value.has_value();
    return {entry, [entry](const std::string& xml) { return spellingReplaced(xml, kSpellingRoot, kSpellingRoot + entry + "\n"); }, read,
            std::move(value)};
}

// The document with an internal subset holding `declarations` and, when given, an entry spelt as
// given first in its top dictionary.
PropertyListSpelling spellingWithSubset(std::string declarations, std::string entry, std::optional<Value> value, bool read) {
    return {declarations + " " + entry,
            [declarations, entry](const std::string& xml) {
                const std::string declared = spellingReplaced(xml, ".dtd\">", ".dtd\" [\n" + declarations + "\n]>");
                return entry.empty() ? declared : spellingReplaced(declared, kSpellingRoot, kSpellingRoot + entry + "\n");
            },
            read, std::move(value)};
}

// Entities that name entities `fanOut` times a level, `levels` deep, the last one's text `leaf`.
std::string spellingNestedEntities(int levels, int fanOut, const std::string& leaf) {
    std::string declarations = "<!ENTITY e0 \"" + leaf + "\">";
    for (int level = 1; level < levels; ++level) {
        declarations += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < fanOut; ++i) declarations += "&e" + std::to_string(level - 1) + ";";
        declarations += "\">";
    }
    return declarations;
}

std::vector<PropertyListSpelling> propertyListSpellings() {
    const std::string bom = "\xEF\xBB\xBF";
    std::vector<PropertyListSpelling> spellings = {
        // Before the root element.
        {"a byte-order mark", [bom](const std::string& xml) { return bom + xml; }, true, {}},
        {"a byte-order mark, spaces and no declaration",
         [bom](const std::string& xml) { return bom + "\n \t" + spellingWithout(xml, kSpellingDeclaration); }, true, {}},
        {"UTF-8 named in lower case in single quotes",
         [](const std::string& xml) { return spellingReplaced(xml, "encoding=\"UTF-8\"", "encoding='utf-8'"); }, true, {}},
        {"a declaration naming no encoding",
         [](const std::string& xml) { return spellingReplaced(xml, " encoding=\"UTF-8\"", ""); }, true, {}},
        {"an instruction before the root whose text spells an element",
         [](const std::string& xml) { return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<?note <integer>x</integer>?>\n"); },
         true,
         {}},
        {"a declaration of version 1.1 standing alone",
         [](const std::string& xml) { return spellingReplaced(xml, "version=\"1.0\" encoding", "version=\"1.1\" encoding"); }, true, {}},
        {"a declaration without a version",
         [](const std::string& xml) { return spellingReplaced(xml, "<?xml version=\"1.0\" ", "<?xml "); }, false, {}},
        {"a declaration of version 2.0",
         [](const std::string& xml) { return spellingReplaced(xml, "version=\"1.0\" encoding", "version=\"2.0\" encoding"); }, false, {}},
        {"a declaration standing alone \"maybe\"",
         [](const std::string& xml) { return spellingReplaced(xml, "\"UTF-8\"?>", "\"UTF-8\" standalone=\"maybe\"?>"); }, false, {}},
        {"a declaration naming its encoding before its version",
         [](const std::string& xml) { return spellingReplaced(xml, "version=\"1.0\" encoding=\"UTF-8\"", "encoding=\"UTF-8\" version=\"1.0\""); },
         false,
         {}},
        {"two byte-order marks", [bom](const std::string& xml) { return bom + bom + xml; }, false, {}},
        {"spaces before the declaration", [](const std::string& xml) { return " \n" + xml; }, false, {}},
        {"a byte-order mark and spaces before the declaration", [bom](const std::string& xml) { return bom + " " + xml; }, false, {}},
        {"a declaration of ISO-8859-1",
         [](const std::string& xml) { return spellingReplaced(xml, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""); }, false, {}},
        {"a declaration of UTF-16 over UTF-8 bytes",
         [](const std::string& xml) { return spellingReplaced(xml, "encoding=\"UTF-8\"", "encoding=\"UTF-16\""); }, false, {}},
        {"a UTF-16 byte-order mark over UTF-8 bytes", [](const std::string& xml) { return "\xFF\xFE" + xml; }, false, {}},
        {"a byte-order mark before a binary property list",
         [bom](const std::string& xml) {
             const auto value = NSPropertyListSerialization::propertyListWithData_options_format_error(std::string_view(xml));
             EXPECT_TRUE(value);
             return bom + NSPropertyListSerialization::bytesWithPropertyList_format_options_error(value.value_or(Value()),
                                                                                                 NSPropertyListBinaryFormat_v1_0)
                              .value_or("");
         },
         false,
         {}},
        // Character references, in every kind of element that holds text.
        spellingOfEntry("<key>spelt</key><integer>&#49;</integer>", Value(1)),
        spellingOfEntry("<key>spelt</key><integer>&#x2D;&#x34;2</integer>", Value(-42)),
        spellingOfEntry("<key>spelt</key><integer><![CDATA[7]]><!-- seven --></integer>", Value(7)),
        spellingOfEntry("<key>spelt</key><real>&#50;.5</real>", Value(2.5)),
        spellingOfEntry("<key>spelt</key><date>2001-01-01T00:00:1&#48;&#x5A;</date>", Value(NSDate(10))),
        spellingOfEntry("<key>spelt</key><data>aGk&#61;</data>", Value::data("hi", 2)),
        spellingOfEntry("<key>sp&#x65;lt</key><true/>", Value(true)),
        // A value's text split by sections, comments and instructions is the whole of its text.
        spellingOfEntry("<key>spelt</key><date>2001-01-01<![CDATA[T00:00:1]]><!-- ten -->0Z</date>", Value(NSDate(10))),
        spellingOfEntry("<key>spelt</key><date><!-- ten -->2001-01-01T00:00:10Z</date>", Value(NSDate(10))),
        spellingOfEntry("<key>spelt</key><data>aG<![CDATA[k]]><!-- hi -->=</data>", Value::data("hi", 2)),
        spellingOfEntry("<key>spelt</key><integer>1<?note twelve?>2</integer>", Value(12)),
        spellingOfEntry("<key>sp<?note?>e<![CDATA[l]]>t</key><string>a<!-- b -->&#99;</string>", Value("ac")),
        spellingOfEntry("<key>spelt</key><string>&lt;&amp;&gt;&quot;&apos;</string>", Value("<&>\"'")),
        // The characters at the edges of what XML allows.
        spellingOfEntry("<key>spelt</key><string>&#9;&#xA;&#13;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;</string>",
                        Value("\t\n\r \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF")),
        // A mark inside a text is a character of it.
        spellingOfEntry("<key>spelt</key><string>\xEF\xBB\xBFmarked</string>", Value("\xEF\xBB\xBFmarked")),
        // A character XML forbids, raw, as builds before our writer refused them wrote it: read, so that
        // such a file is not set aside (the stores leave the entry out of their next save).
        spellingOfEntry("<key>spelt</key><string>older\x01written</string>", Value("older\x01written")),
        // Spelt otherwise than XML has references.
        spellingOfEntry("<key>spelt</key><integer>&#X31;</integer>", std::nullopt),
        spellingOfEntry("<key>spelt</key><integer>&#49;x</integer>", std::nullopt),
        spellingOfEntry("<key>sp&#1;elt</key><true/>", std::nullopt),
        // After the root element: white space, comments and instructions only.
        {"white space, a comment and an instruction after the root element",
         [](const std::string& xml) { return xml + " \t\r\n<!-- saved -->\n<?note done?>\n"; }, true, {}},
        {"text after the root element", [](const std::string& xml) { return xml + "x\n"; }, false, {}},
        {"a second root element", [](const std::string& xml) { return xml + "<plist version=\"1.0\">\n<dict/>\n</plist>\n"; }, false, {}},
        {"a CDATA section after the root element", [](const std::string& xml) { return xml + "<![CDATA[x]]>\n"; }, false, {}},
        {"an end tag after the root element", [](const std::string& xml) { return xml + "</plist>\n"; }, false, {}},
        {"the root element left open", [](const std::string& xml) { return spellingWithout(xml, "</plist>\n"); }, false, {}},
        // Comments: "--" only as their end.
        {"comments holding single dashes, one of them opening with one",
         [](const std::string& xml) { return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<!-- a - b --><!---a--><!---->\n"); },
         true,
         {}},
        {"a comment holding \"--\"",
         [](const std::string& xml) { return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<!-- a -- b -->\n"); }, false, {}},
        {"a comment ending \"--->\"", [](const std::string& xml) { return xml + "<!-- saved --->\n"; }, false, {}},
        spellingOfEntry("<key>spelt</key><string>a<!-- b -- c -->d</string>", std::nullopt),
        // "]]>" ends a CDATA section and stands in no other character data; "]]" and "]>" do.
        spellingOfEntry("<key>spelt</key><string>a]]b]>c]</string>", Value("a]]b]>c]")),
        {"\"]]>\" in a comment and an instruction",
         [](const std::string& xml) { return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<!-- ]]> --><?note ]]>?>\n"); },
         true,
         {}},
        spellingOfEntry("<key>spelt</key><string>a]]>b</string>", std::nullopt),
        spellingOfEntry("<key>sp]]>elt</key><true/>", std::nullopt),
        // The declaration at the very start only: an instruction named "xml" in any case is no other.
        {"an instruction whose name begins with xml",
         [](const std::string& xml) {
             return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<?xml-stylesheet href=\"list.css\"?>\n");
         },
         true,
         {}},
        {"a second XML declaration",
         [](const std::string& xml) { return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + kSpellingDeclaration); }, false,
         {}},
        {"an XML declaration after the root element", [](const std::string& xml) { return xml + kSpellingDeclaration; }, false, {}},
        {"the declaration named in upper case", [](const std::string& xml) { return spellingReplaced(xml, "<?xml ", "<?XML "); }, false, {}},
        spellingOfEntry("<key>spelt</key><string>a<?xMl b?></string>", std::nullopt),
        {"an instruction without a name",
         [](const std::string& xml) { return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<? note?>\n"); }, false, {}},
        // A character XML forbids, raw: builds of ours wrote one only in the text of a string or key.
        spellingOfEntry("<key>spelt</key><string>older\xEF\xBF\xBEwritten</string>", Value("older\xEF\xBF\xBEwritten")),
        {"characters XML allows, raw in a comment",
         [](const std::string& xml) {
             return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<!-- \x7F\xC2\x85\xEF\xBF\xBD\xF4\x8F\xBF\xBF -->\n");
         },
         true,
         {}},
        {"U+FFFE raw in a comment",
         [](const std::string& xml) { return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<!-- \xEF\xBF\xBE -->\n"); },
         false,
         {}},
        {"U+FFFF raw in an instruction",
         [](const std::string& xml) { return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<?note \xEF\xBF\xBF?>\n"); },
         false,
         {}},
        {"U+0001 raw in the root element's attribute",
         [](const std::string& xml) { return spellingReplaced(xml, "version=\"1.0\">", "version=\"1.0\x01\">"); }, false, {}},
        {"U+FFFE raw in the document type declaration",
         [](const std::string& xml) { return spellingReplaced(xml, "PropertyList-1.0.dtd", "PropertyList-1.0\xEF\xBF\xBE.dtd"); }, false, {}},
        {"a document type declaration with a comment holding a quote",
         [](const std::string& xml) { return spellingReplaced(xml, ".dtd\">", ".dtd\" [ <!-- it's ours --> ]>"); }, true, {}},
        // Single quotes around a '"': libplist skipped only what stands between double quotes.
        {"a '\"' in a single-quoted system literal",
         [](const std::string& xml) {
             return spellingWithDocumentType(xml, [](const std::string&) { return "<!DOCTYPE plist SYSTEM 'a\"b.dtd'>"; });
         },
         true,
         {}},
        {"a '\"' in a single-quoted attribute of the root element",
         [](const std::string& xml) { return spellingReplaced(xml, "<plist version=\"1.0\">", "<plist version=\"1.0\" note='a\"b'>"); }, true,
         {}},
        {"a declaration in single quotes",
         [](const std::string& xml) {
             return spellingReplaced(xml, kSpellingDeclaration, "<?xml version='1.0' encoding='UTF-8' standalone='no'?>\n");
         },
         true,
         {}},
        {"a lone '\"' in an instruction before the root",
         [](const std::string& xml) { return spellingReplaced(xml, kSpellingDeclaration, kSpellingDeclaration + "<?note a\"b?>\n"); }, true, {}},
        {"an instruction holding '\"' first in the document",
         [](const std::string& xml) { return "<?note a\"b?>\n" + spellingWithout(xml, kSpellingDeclaration); }, true, {}},
        spellingOfEntry("<?note \"?><key>spelt</key><string note='a\"b' other='c>d'>x</string>", Value("x")),
        spellingOfEntry("<key>spelt</key><dict note='\"'><!-- \" --></dict>", Value::dictionary({})),
        spellingOfEntry("<key>spelt</key><true note='\"'><?note \"?></true>", Value(true)),
        // Attributes: named once, their values quoted and without '<'.
        {"'<' in an attribute value", [](const std::string& xml) { return spellingReplaced(xml, "version=\"1.0\">", "version=\"1<0\">"); }, false,
         {}},
        {"an attribute named twice",
         [](const std::string& xml) { return spellingReplaced(xml, "version=\"1.0\">", "version=\"1.0\" version='1.0'>"); }, false, {}},
        {"an attribute value without quotes", [](const std::string& xml) { return spellingReplaced(xml, "version=\"1.0\">", "version=1.0>"); },
         false, {}},
        spellingOfEntry("<key>spelt</key><true note='1'note='2'/>", std::nullopt),
        spellingOfEntry("<key>spelt</key><true/ >", std::nullopt),
        spellingOfEntry("<key>spelt</key><true\n\tnote = 'x' />", Value(true)),
        {"a public identifier without its system literal, as hand-made files have it",
         [](const std::string& xml) {
             return spellingWithDocumentType(xml, [](const std::string& declaration) {
                 EXPECT_NE(declaration.find("PUBLIC"), std::string::npos) << declaration;
                 return declaration.substr(0, declaration.rfind(" \"")) + ">";
             });
         },
         true,
         {}},
        spellingWithSubset("<!ENTITY q 'a\"b'>", "", std::nullopt, true),
        spellingWithSubset("<!-- say \"hi --><?note \"?>", "", std::nullopt, true),
        spellingWithSubset("<!ELEMENT plist ANY><!ATTLIST plist note CDATA 'a>\"b'><!NOTATION n SYSTEM 'n'><!ENTITY % unused 'x'>", "",
                           std::nullopt, true),
        // General entities the internal subset declares are read with their text, which is content in
        // the reference's place: references in it are expanded in turn, its markup is markup.
        spellingWithSubset("<!ENTITY sp \"spelt\">", "<key>&sp;</key><string>&sp;!</string>", Value("spelt!"), true),
        spellingWithSubset("<!ENTITY q 'a\"b'>", "<key>spelt</key><string>&q;</string>", Value("a\"b"), true),
        spellingWithSubset("<!ENTITY s \"sp\"><!ENTITY spelt \"&s;elt\">", "<key>&spelt;</key><integer>&n;</integer><!ENTITY n '1'>",
                           std::nullopt, false),
        spellingWithSubset("<!ENTITY s \"sp\"><!ENTITY spelt \"&s;elt\"><!ENTITY n '4&#50;'>", "<key>&spelt;</key><integer>&n;</integer>",
                           Value(42), true),
        spellingWithSubset("<!ENTITY t \"<true/>\"><!ENTITY key '<key>spelt</key>'>", "&key;&t;", Value(true), true),
        spellingWithSubset("<!ENTITY lt2 \"&#38;lt;\"><!ENTITY raw '<![CDATA[&lt2;]]>'>", "<key>spelt</key><string>&lt2;&raw;</string>",
                           Value("<&lt2;"), true),
        spellingWithSubset("<!ENTITY d \"2001-01-01T00:00:10Z\">", "<key>spelt</key><date>&d;</date>", Value(NSDate(10)), true),
        spellingWithSubset("<!ENTITY sp \"spelt\"><!ENTITY sp \"other\"><!ENTITY amp \"&#38;#38;\">", "<key>&sp;</key><string>&amp;</string>",
                           Value("&"), true),
        // Entities XML refuses, or that this reader does not read: nothing outside the file is.
        spellingWithSubset("<!ENTITY sp \"spelt\">", "<key>&nope;</key><true/>", std::nullopt, false),
        spellingWithSubset("<!ENTITY ext SYSTEM \"file:///etc/hostname\">", "<key>spelt</key><string>&ext;</string>", std::nullopt, false),
        spellingWithSubset("<!ENTITY pic SYSTEM \"p.gif\" NDATA gif>", "<key>spelt</key><string>&pic;</string>", std::nullopt, false),
        spellingWithSubset("<!ENTITY a \"&b;\"><!ENTITY b \"x&a;\">", "<key>spelt</key><string>&a;</string>", std::nullopt, false),
        spellingWithSubset("<!ENTITY open \"<string>\">", "<key>spelt</key>&open;x</string>", std::nullopt, false),
        spellingWithSubset("<!ENTITY pct \"100%\">", "", std::nullopt, false),
        spellingWithSubset("<!ENTITY % pe \"<!ENTITY sp 'spelt'>\"> %pe;", "<key>&sp;</key><true/>", std::nullopt, false),
        spellingWithSubset("<!ENTITY sp \"spelt\" junk>", "", std::nullopt, false),
        spellingWithSubset("<!ENTITY sp \"spelt\"> junk", "", std::nullopt, false),
        spellingWithSubset("<!-- a -- b -->", "", std::nullopt, false),
        spellingWithSubset("<!ENTITY sp \"spelt\">", "<key>spelt</key><string><![CDATA[&sp;]]>&amp;sp;</string>", Value("&sp;&sp;"), true),
        // A real is a number as writers spell one, white space around it.
        spellingOfEntry("<key>spelt</key><real> 1e3\n</real>", Value(1000.0)),
        spellingOfEntry("<key>spelt</key><real>-0.5</real>", Value(-0.5)),
        spellingOfEntry("<key>spelt</key><real>+1</real>", Value(1.0)),
        spellingOfEntry("<key>spelt</key><real>.5</real>", Value(0.5)),
        spellingOfEntry("<key>spelt</key><real>5.E-1</real>", Value(0.5)),
        spellingOfEntry("<key>spelt</key><real>-infinity</real>", Value(-std::numeric_limits<double>::infinity())),
        spellingOfEntry("<key>spelt</key><real>inf</real>", Value(std::numeric_limits<double>::infinity())),
        // Data is base64 in whole groups, white space anywhere.
        spellingOfEntry("<key>spelt</key><data> aG\n\tk= </data>", Value::data("hi", 2)),
    };
    // Values whose text spells none of their kind.
    for (const char* real : {"abc", "", "1.5x", "1e", "0x10", "--1", "1.2.3", ".", "1 2", "infinite", "nan5", "&#x61;"}) {
        spellings.push_back(spellingOfEntry(std::string("<key>spelt</key><real>") + real + "</real>", std::nullopt));
    }
    spellings.push_back(spellingOfEntry("<key>spelt</key><real/>", std::nullopt));
    for (const char* data : {"aGk!=", "aG=k", "aGk", "aGk===", "aGk=\x1F"}) {
        spellings.push_back(spellingOfEntry(std::string("<key>spelt</key><data>") + data + "</data>", std::nullopt));
    }
    // Entities that expand past any bound: a billion laughs, a billion empty references, nesting too deep.
    spellings.push_back(spellingWithSubset(spellingNestedEntities(10, 10, "lol"), "<key>spelt</key><string>&e9;</string>", std::nullopt, false));
    spellings.push_back(spellingWithSubset(spellingNestedEntities(10, 10, ""), "<key>spelt</key><string>&e9;</string>", std::nullopt, false));
    spellings.push_back(spellingWithSubset(spellingNestedEntities(40, 1, "x"), "<key>spelt</key><string>&e39;</string>", std::nullopt, false));
    spellings.push_back(spellingWithSubset(spellingNestedEntities(6, 2, "x"), "<key>spelt</key><string>&e5;</string>", Value(std::string(32, 'x')), true));
    // References to what XML allows in no document.
    for (const char* reference : {"&#0;", "&#1;", "&#x8;", "&#xB;", "&#12;", "&#x1F;", "&#xD800;", "&#xDFFF;", "&#xFFFE;", "&#xFFFF;",
                                  "&#x110000;", "&#99999999999;"}) {
        spellings.push_back(spellingOfEntry(std::string("<key>spelt</key><string>a") + reference + "</string>", std::nullopt));
    }
    return spellings;
}

std::string spellingFileText(const std::string& path) {
    const auto bytes = NSData::dataWithContentsOfFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The names beside the file that start with its own and a dot: where a store keeps a file aside.
std::vector<std::string> spellingKeptAside(const std::string& path) {
    std::vector<std::string> names;
    const std::filesystem::path file(path);
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(file.parent_path(), ignored)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with(file.filename().string() + ".")) names.push_back(name);
    }
    return names;
}

// A store that reads a property-list file: `make` stores its content through the store itself and
// answers the file; `read` answers what a fresh store reads from it, as a value, or nothing when it
// took the file for damaged.
struct PropertyListStoreUnderTest {
    std::string name;
    std::function<std::string(const std::string& folder)> make;
    std::function<std::optional<Value>(const std::string& folder)> read;
    // Whether what `read` answers holds every entry at the top of the file.
    bool showsEveryEntry;
};

std::vector<PropertyListStoreUnderTest> propertyListStoresUnderTest() {
    return {
        {"the key-value store (favourites)",
         [](const std::string& folder) {
             auto store = NSUbiquitousKeyValueStore::storeWithDirectory(folder);
             store->setObject_forKey(Value::dictionary({{"20001", 1}}), "favoriteMovies");
             EXPECT_TRUE(store->synchronize());
             return folder + "/" + NSUbiquitousKeyValueStore::kFileName;
         },
         [](const std::string& folder) -> std::optional<Value> {
             // A file it cannot read is an empty store, kept aside by the next save.
             const Value held = NSUbiquitousKeyValueStore::storeWithDirectory(folder)->dictionaryRepresentation();
             if (held.count() == 0) return std::nullopt;
             return held;
         },
         true},
        {"user defaults",
         [](const std::string& folder) {
             auto defaults = std::make_shared<NSUserDefaults>(folder + "/" + NSUserDefaults::kFileName);
             defaults->setObject_forKey(Value("Portland"), "town");
             EXPECT_TRUE(defaults->synchronize());
             return defaults->path();
         },
         [](const std::string& folder) -> std::optional<Value> {
             const auto defaults = std::make_shared<NSUserDefaults>(folder + "/" + NSUserDefaults::kFileName);
             if (!spellingKeptAside(defaults->path()).empty()) return std::nullopt;
             return Value(defaults->dictionaryRepresentation());
         },
         true},
        {"the notification database",
         [](const std::string&) {
             MovieNotificationDB written;
             written.beginTransaction();
             auto entry = MovieNotificationDBEntry::initWithCoder(
                 *NSKeyedUnarchiver::initForReadingWithData(NSKeyedArchiver::archivedDataWithRootObject(Value::dictionary({}))));
             entry->markAsPreOrderNotified();
             written.setObject_forKeyedSubscript(entry, "101");
             EXPECT_TRUE(written.commitTransaction());
             return written.dataFilePath();
         },
         [](const std::string&) -> std::optional<Value> {
             MovieNotificationDB read;
             read.beginTransaction();
             if (!spellingKeptAside(read.dataFilePath()).empty()) return std::nullopt;
             Value::Array keys;
             for (const auto& key : read.allKeys()) keys.emplace_back(key);
             return Value(std::move(keys));
         },
         false},
        {"the annotation sync state",
         [](const std::string& folder) {
             auto state = std::make_shared<AEAnnotationCloudSyncState>(folder + "/AnnotationSync.plist", nullptr);
             auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
             state->processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(*processor, "v1", NSDate(100), "book-a", 1);
             EXPECT_EQ(state->unsavedReason(), std::nullopt);
             return folder + "/AnnotationSync.plist";
         },
         [](const std::string& folder) -> std::optional<Value> {
             auto state = std::make_shared<AEAnnotationCloudSyncState>(folder + "/AnnotationSync.plist", nullptr);
             auto processor = AEAnnotationCloudSyncProcessor::initWithDataSource(state);
             const auto version = state->processor_versionForAssetID_inKeyGroup(*processor, "book-a", 1);
             if (!spellingKeptAside(folder + "/AnnotationSync.plist").empty()) return std::nullopt;
             return version ? Value(*version) : Value();
         },
         false},
        {"the library list",
         [](const std::string& folder) {
             const Value books = Value::dictionary({{"Books", Value::array({Value::dictionary({{"Path", "/books/a"}})})}});
             EXPECT_TRUE(NSPropertyListSerialization::writePropertyList_toFile_format_error(books, folder + "/Books.plist"));
             return folder + "/Books.plist";
         },
         [](const std::string& folder) -> std::optional<Value> {
             const Value books = QVXLibraryPlist(folder, "Books.plist").unfilteredContents()["Books"];
             if (books.isNull()) return std::nullopt;
             return books;
         },
         false},
        {"the store account",
         [](const std::string& folder) {
             auto accounts = std::make_shared<StoreAccountStore>(folder + "/" + StoreAccountStore::kFileName);
             EXPECT_TRUE(accounts->setActiveAccount(StoreAccount{7, "alice", "secret", ""}));
             return accounts->path();
         },
         [](const std::string& folder) -> std::optional<Value> {
             const auto account = std::make_shared<StoreAccountStore>(folder + "/" + StoreAccountStore::kFileName)->activeAccount();
             if (!account) return std::nullopt;
             return Value(account->accountName);
         },
         false},
    };
}

// The store's file as XML: the stores that write binary have it read and written again.
std::string spellingXMLOf(const std::string& path) {
    const std::string bytes = spellingFileText(path);
    if (!bytes.starts_with("bplist")) return bytes;
    const auto value = NSPropertyListSerialization::propertyListWithData_options_format_error(std::string_view(bytes));
    EXPECT_TRUE(value) << path;
    return NSPropertyListSerialization::bytesWithPropertyList_format_options_error(value.value_or(Value()), NSPropertyListXMLFormat_v1_0)
        .value_or("");
}

}  // namespace

TEST(PropertyListSpellings, EveryStoreReadsWhatXMLAllowsAndRefusesWhatItForbids) {
    const auto spellings = propertyListSpellings();
    for (const auto& store : propertyListStoresUnderTest()) {
        SCOPED_TRACE(store.name);
        std::string xml;
        std::optional<Value> stored;
        {
            TemporaryDirectory directory;
            xml = spellingXMLOf(store.make(directory.path()));
            stored = store.read(directory.path());
            ASSERT_TRUE(stored) << "as written";
        }
        for (const auto& spelling : spellings) {
            SCOPED_TRACE(NSString::showingCharactersXMLForbids(spelling.name));
            TemporaryDirectory directory;
            const std::string path = store.make(directory.path());
            const std::string text = spelling.spell(xml);
            ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view(text), path, true));
            const auto read = store.read(directory.path());
            if (!spelling.read) {
                EXPECT_FALSE(read) << "read as " << (read ? read->description() : "");
                continue;
            }
            if (!read) {
                ADD_FAILURE() << "taken for damaged";
                continue;
            }
            Value expected = *stored;
            if (spelling.spelt && store.showsEveryEntry) {
                Value::Dictionary entries = *expected.asDictionary();
                entries.set("spelt", *spelling.spelt);
                expected = Value(std::move(entries));
            }
            EXPECT_EQ(*read, expected) << read->description() << "\nagainst\n" << expected.description();
            EXPECT_EQ(spellingFileText(path), text) << "the file was changed";
        }
    }
}

// The sync server reads each request's property list with the same reader: a request spelt as XML
// allows is served, one spelt as it forbids is a bad request.
TEST_F(SyncServerTest, ARequestIsReadAsXMLAllowsAndRefusedAsItForbids) {
    auto alice = addAccount("alice");
    httplib::Client client("127.0.0.1", server_->port());
    client.set_basic_auth("alice", alice.secret.c_str());
    const Value body = Value::dictionary(
        {{"domain", "d"}, {"keys", Value::array({Value::dictionary({{"key", "k"}, {"since-version", "0"}})})}});
    const std::string xml = NSPropertyListSerialization::bytesWithPropertyList_format_options_error(body, NSPropertyListXMLFormat_v1_0).value();
    for (const auto& spelling : propertyListSpellings()) {
        SCOPED_TRACE(NSString::showingCharactersXMLForbids(spelling.name));
        const auto answer = client.Post("/sync/get", spelling.spell(xml), "text/xml; charset=UTF-8");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        const auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(std::string_view(answer->body));
        ASSERT_TRUE(plist);
        EXPECT_EQ((*plist)["status"], Value(spelling.read ? 0 : -2));
    }
}

// The favourites tool on a key-value store and a notification database an editor saved with a
// byte-order mark first: both are read, listed and added to, and neither is set aside.
TEST(PropertyListSpellings, FavoritesMarkedByAnEditorAreListedAndNotSetAside) {
#ifndef FAVORITES_PROGRAM
    GTEST_SKIP() << "this tree does not build the favorites tool";
#else
    TemporaryDirectory directory;
    auto favorites = [&](const std::string& arguments) {
        const std::string& home = directory.path();
        return runShellCommand("env " + childLeakSuppressions() + " HOME='" + home + "' XDG_CONFIG_HOME='" + home +
                               "/config' XDG_DATA_HOME='" + home + "/data' XDG_CACHE_HOME='" + home + "/cache' MB_CLOUD_ROOT='" +
                               home + "/cloud' MB_CLOUD_ACCOUNT=alice MB_FORCE_OFFLINE=1 '" FAVORITES_PROGRAM "' " + arguments + " 2>&1");
    };
    ASSERT_EQ(favorites("add movie 101").status, 0);
    ASSERT_EQ(favorites("add theater 7").status, 0);
    // The entry an earlier run made for the movie (this machine is offline: it makes none).
    MovieNotificationDB written;
    written.beginTransaction();
    auto entry = MovieNotificationDBEntry::initWithCoder(
        *NSKeyedUnarchiver::initForReadingWithData(NSKeyedArchiver::archivedDataWithRootObject(Value::dictionary({}))));
    entry->markAsPreOrderNotified();
    written.setObject_forKeyedSubscript(entry, "101");
    ASSERT_TRUE(written.commitTransaction());
    std::vector<std::string> marked;
    for (const auto& item : std::filesystem::recursive_directory_iterator(directory.path())) {
        const std::string name = item.path().filename().string();
        if (name != NSUbiquitousKeyValueStore::kFileName && name != MovieNotificationDB::kFileName) continue;
        const std::string text = spellingFileText(item.path().string());
        if (text.empty()) continue;
        ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("\xEF\xBB\xBF" + text), item.path().string(), true));
        marked.push_back(name);
    }
    std::sort(marked.begin(), marked.end());
    ASSERT_EQ(marked, (std::vector<std::string>{NSUbiquitousKeyValueStore::kFileName, MovieNotificationDB::kFileName}));

    const auto listed = favorites("list");
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("favorite movies: 101\nfavorite theaters: 7\n"), std::string::npos) << listed.output;
    const auto added = favorites("add movie 102");
    EXPECT_EQ(added.status, 0) << added.output;
    EXPECT_NE(favorites("list").output.find("favorite movies: 101, 102\n"), std::string::npos);
    MovieNotificationDB read;
    read.beginTransaction();
    EXPECT_EQ(read.allKeys(), (std::vector<std::string>{"101"}));
    for (const auto& item : std::filesystem::recursive_directory_iterator(directory.path())) {
        const std::string name = item.path().filename().string();
        EXPECT_EQ(name.find(".unreadable"), std::string::npos) << item.path();
        EXPECT_EQ(name.find(".corrupt"), std::string::npos) << item.path();
    }
#endif
}
