/*
 * Exercises property list reading and writing in the XML and binary forms, and the file reads and
 * writes underneath. Most tests build a value or raw bytes, pass them through the serializer and
 * compare what returns; refusals are checked by error code and often by wording too. Small helpers
 * convert between bytes and text, wrap XML fragments and assemble binary lists by hand, so that
 * malformed structures no writer would produce can be fed to the reader. Tests that touch the disk
 * mostly work in a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Support/HostileFiles.h"
#include "System/TemporaryFolder.h"

namespace {

// Copies by range rather than as a C string, so NUL bytes inside a binary list survive.
std::string plistText(const Value::Data& bytes) { return std::string(bytes.begin(), bytes.end()); }

Value::Data plistBytesOf(std::string_view s) { return Value::Data(s.begin(), s.end()); }

// One value of each kind, with awkward members: 1 << 40 needs more than 32 bits, 2.0 could be
// mistaken for an integer, and the blob starts with a NUL, so its length of 4 is passed
// explicitly. Callers build it anew for each comparison.
Value sample() {
    return Value::dictionary({
        {"name", "Caf\u00e9 <&> \"quoted\""},
        {"count", 42},
        {"negative", -5},
        {"large", int64_t{1} << 40},
        {"min", std::numeric_limits<int64_t>::min()},
        {"ratio", 0.1},
        {"whole", 2.0},
        {"on", true},
        {"off", false},
        {"when", NSDate(123456789.0)},
        {"blob", Value::data("\x00\x01\xfe\xff", 4)},
        {"empty", Value::array({})},
        {"nested", Value::array({Value::dictionary({{"k", "v"}}), Value::array({1, 2}), ""})},
    });
}

}  // namespace

TEST(NSPropertyListSerialization, RoundTripsEveryKindInBothFormatsAndReportsTheFormat) {
    // Each format makes the full trip on its own, and the reader is not told which one it gets: it
    // has to recognise the format from the bytes and report it through the out parameter.
    for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
        NSError error;
        auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(sample(), format, 0, &error);
        ASSERT_TRUE(bytes) << error.localizedDescription();
        NSPropertyListFormat found{};
        auto back = NSPropertyListSerialization::propertyListWithData_options_format_error(*bytes, 0, &found, &error);
        ASSERT_TRUE(back) << error.userInfo.description();
        EXPECT_EQ(found, format);
        EXPECT_EQ(*back, sample()) << back->description();
        // The kinds are asked for apart from the values: a boolean read back as 1, or 2.0 read
        // back as an integer, fails here even if equality were to treat the numbers as the same.
        EXPECT_TRUE((*back)["on"].isBool());
        EXPECT_TRUE((*back)["count"].isInteger());
        EXPECT_TRUE((*back)["whole"].isReal());
        EXPECT_TRUE((*back)["when"].isDate());
    }
}

TEST(NSPropertyListSerialization, WritesThePlatformsXMLHeader) {
    auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
        Value::dictionary({{"a", 1}}), NSPropertyListXMLFormat_v1_0);
    ASSERT_TRUE(bytes);
    const std::string xml = plistText(*bytes);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this header, and anything else gives npos.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                        "<plist version=\"1.0\">\n",
                        0),
              0u)
        << xml;
    EXPECT_NE(xml.find("<key>a</key>"), std::string::npos);
    EXPECT_NE(xml.find("<integer>1</integer>"), std::string::npos);
    // A terminating NUL counted into the length by mistake would show up here.
    EXPECT_EQ(xml.find('\0'), std::string::npos);

    auto binary = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
        Value::array({}), NSPropertyListBinaryFormat_v1_0);
    ASSERT_TRUE(binary);
    // The binary form opens with eight bytes: the word bplist and the two-digit version 00.
    EXPECT_EQ(plistText(*binary).substr(0, 8), "bplist00");
}

TEST(NSPropertyListSerialization, ReadsHandWrittenXMLWithUIDsAsReferenceDictionaries) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>BASE</key>
	<dict><key>url</key><string>http://example.com/a?b=1&amp;c=2</string></dict>
	<key>date</key><date>2010-06-01T12:00:00Z</date>
	<key>data</key><data>aGVsbG8=</data>
	<key>real</key><real>-1.25</real>
	<key>uid</key><dict><key>CF$UID</key><integer>7</integer></dict>
</dict>
</plist>)";
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(xml);
    ASSERT_TRUE(plist);
    // The entity in the source must be decoded, so the URL comes back with a bare ampersand.
    EXPECT_EQ(*(*plist)["BASE"]["url"].asString(), "http://example.com/a?b=1&c=2");
    // 2010-01-01 is 1262304000 seconds after 1970; 151 days (13046400) and 12 hours (43200) more
    // give 1275393600.
    EXPECT_DOUBLE_EQ((*plist)["date"].asDate()->timeIntervalSince1970(), 1275393600.0);
    EXPECT_EQ(plistText(*(*plist)["data"].asData()), "hello");
    EXPECT_DOUBLE_EQ((*plist)["real"].doubleValue(), -1.25);
    // The reference stays an ordinary dictionary, with its number reached through the CF$UID key
    // rather than turned into a kind of its own.
    EXPECT_EQ((*plist)["uid"]["CF$UID"].integerValue(), 7);
}

namespace {
// A binary property list of one UTF-16 string, its big-endian `units`.
std::string binaryUTF16String(const std::string& units) {
    // The marker's high half 6 means a UTF-16 string and its low half counts units, not bytes:
    // four bytes are two units, giving 0x62. The low half can count up to 14, since 15 announces a
    // separate length, so `units` must stay short.
    std::string bytes = std::string("bplist00") + static_cast<char>(0x60 | (units.size() / 2)) + units;
    const size_t offsets = bytes.size();
    // The offset table has a single one-byte entry: the string starts at 8, straight after the
    // header.
    bytes += "\x08";
    // The 32-byte trailer: six unused bytes, the sizes of an offset and of a reference (1 and 1),
    // then three eight-byte big-endian numbers, namely the object count 1, the top object 0 and
    // the position of the offset table. That position goes into the last byte alone, so it must
    // stay below 256; for a four-byte string it is 8 + 1 + 4 = 13.
    bytes += std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x01" + std::string(8, '\0') + std::string(7, '\0') +
             static_cast<char>(offsets);
    return bytes;
}
// The same builder under a name that tells, in the list of cases, what is wrong with the text: a
// high unit (D800 to DBFF) needs a low one (DC00 to DFFF) right after it, and a low one cannot
// stand first.
std::string loneSurrogate(const std::string& units) { return binaryUTF16String(units); }
}  // namespace

TEST(NSPropertyListSerialization, MalformedInputIsAnErrorNeverACrash) {
    std::string deep;
    // Two thousand levels, none of them closed: a reader that recursed without a bound could run
    // out of stack before it noticed the missing end tags.
    for (int i = 0; i < 2000; ++i) deep += "<array>";
    const std::string truncatedBinary = [] {
        auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
            Value::array({"one", 2, Value::dictionary({{"three", 3.0}})}), NSPropertyListBinaryFormat_v1_0);
        // The trailer is the last 32 bytes, so cutting five leaves the header intact but shifts
        // whatever is read as the trailer.
        return plistText(*bytes).substr(0, bytes->size() - 5);
    }();
    // Two objects that hold each other: [ [ ... ] ].
    std::string cyclic = std::string("bplist00") + "\xA1\x01" + "\xA1\x00";
    // Each array takes two bytes, a marker for one element and its reference, so the objects start
    // at 8 and 10 and the table at 12. Object 0 points to 1 and object 1 back to 0, so following
    // references without a check would not end.
    const size_t offsets = cyclic.size();
    cyclic += std::string("\x08\x0A", 2);
    cyclic += std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x02" + std::string(8, '\0') +
              std::string(7, '\0') + static_cast<char>(offsets);
    // A dictionary whose key is an integer.
    std::string badKey = std::string("bplist00") + "\xD1\x01\x02" + "\x10\x05" + "\x10\x06";
    // The dictionary takes three bytes at 8, its key (the integer 5) two at 11 and its value (6)
    // two at 13, which gives the table entries 08, 0B and 0D and puts the table itself at 15.
    const size_t badKeyOffsets = badKey.size();
    badKey += std::string("\x08\x0B\x0D", 3);
    badKey += std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x03" + std::string(8, '\0') +
              std::string(7, '\0') + static_cast<char>(badKeyOffsets);

    // Inputs with a NUL inside are built with an explicit length, because a string made from a
    // plain literal would end at the NUL and test something else. The list mixes XML, binary and
    // neither, since the reader has to sort them out itself.
    const std::string cases[] = {
        "",
        "hello",
        "{ a = b; }",
        "<plist>",
        "<plist><dict><string>x</string></dict></plist>",
        "<plist><string>\xff\xfe</string></plist>",
        // References to code points no text holds: read as U+FFFD, two such keys would be one.
        "<plist><dict><key>a&#xD800;</key><string>x</string></dict></plist>",
        "<plist><string>&#55296;</string></plist>",
        "<plist><string>&#xdfff;</string></plist>",
        "<plist><string>&#x110000;</string></plist>",
        "<plist><string>&#99999999999999999999;</string></plist>",
        "<plist><string>a&#0;b</string></plist>",
        // Spellings libplist takes and XML does not: each read a surrogate as U+FFFD too.
        "<plist><string>a&#XD800;</string></plist>",
        "<plist><string>a&#x+D800;</string></plist>",
        "<plist><string>a&#x D800;</string></plist>",
        "<plist><string>a&#+55296;</string></plist>",
        "<plist><string>a&# 55296;</string></plist>",
        "<plist><string>a&#\t55296;</string></plist>",
        "<plist><string>a&#x0xD800;</string></plist>",
        "<plist><string>a&ampx;</string></plist>",
        "<plist><string>a & b</string></plist>",
        // A raw NUL: libplist ended the key there ("a"), or read NULs after it.
        std::string("<plist><dict><key>a\0zz</key><string>x</string></dict></plist>", 61),
        std::string("<plist><string>ab\0cd&lt;ef</string></plist>", 43),
        loneSurrogate(std::string("\xD8\x00", 2)),
        loneSurrogate(std::string("\xDC\x00", 2)),
        loneSurrogate(std::string("\xD8\x00\x00\x41", 4)),
        deep,
        "bplist00",
        "bplist00" + std::string(40, '\xff'),
        truncatedBinary,
        cyclic,
        badKey,
    };
    for (const auto& input : cases) {
        // A new error for each input, so a code left from the case before cannot satisfy the
        // checks.
        NSError error;
        EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData_options_format_error(input, 0, nullptr, &error))
            << ::testing::PrintToString(input.substr(0, 40));
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
        // Every kind of unreadable input gives the same code, 3840; the cases differ only in how
        // they get there.
        EXPECT_EQ(error.code, 3840);
    }
    // A surrogate pair is one character.
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithData_options_format_error(binaryUTF16String(std::string("\xD8\x3D\xDE\x00", 4))),
              Value("\U0001F600"));
}

TEST(NSPropertyListSerialization, RefusesValuesAPropertyListCannotHold) {
    // A missing value is refused both at the top and inside an array, so the check has to walk
    // containers. The others are a date that is no instant, text that is not UTF-8, and text with
    // a NUL in it, again built with its length.
    const Value invalid[] = {
        Value(),
        Value::array({Value()}),
        Value::dictionary({{"when", NSDate(std::numeric_limits<double>::infinity())}}),
        Value(std::string("\xff\xfe")),
        Value(std::string("a\0b", 3)),
    };
    for (const Value& value : invalid) {
        for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
            NSError error;
            EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList_format_options_error(value, format, 0, &error));
            EXPECT_EQ(error.code, 3852);
            // The validity question must agree with the writer: a value it calls valid for a
            // format is one the writer takes.
            EXPECT_FALSE(NSPropertyListSerialization::propertyList_isValidForFormat(value, format));
        }
    }
    // The value is a valid one, so the refusal is due to the format alone.
    EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList_format_options_error(Value::array({}),
                                                                                         NSPropertyListOpenStepFormat));
}

TEST(NSData, AtomicWritesReplaceWholeFilesAndLeaveNoTemporaries) {
    const TemporaryFolder folder("plist-tests");
    const std::string path = folder.pathFor("settings.plist");
    NSError error;
    EXPECT_FALSE(NSData::dataWithContentsOfFile(path, &error));
    // 260 says that no such file exists; other reading failures in these tests give 256.
    EXPECT_EQ(error.code, 260);

    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("first"), path, true));
    ::chmod(path.c_str(), 0640);
    // The mode was changed after the first write, so a replacement made as a new file has to take
    // over 0640 instead of keeping its own default.
    ASSERT_TRUE(NSData::writeToFile_atomically(plistBytesOf("second, longer"), path, true));
    EXPECT_EQ(plistText(*NSData::dataWithContentsOfFile(path)), "second, longer");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that stat reports together with the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0640u);  // a replaced file keeps its permissions

    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view(""), path, false));
    // An empty file reads as present but empty data, which is distinct from the absent result of a
    // failed read.
    EXPECT_TRUE(NSData::dataWithContentsOfFile(path)->empty());

    // Counts what is left in the folder: a temporary file that outlived its write would make a
    // second entry beside settings.plist.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 1u);

    // The parent folders do not exist and are not created for the caller, so the write fails with
    // 512.
    EXPECT_FALSE(NSData::writeToFile_atomically(std::string_view("x"), folder.pathFor("missing/dir/file"), true, &error));
    EXPECT_EQ(error.code, 512);
    EXPECT_FALSE(NSData::dataWithContentsOfFile(folder.path(), &error));
    // The folder does exist, so the answer is the general reading error 256 and not 260.
    EXPECT_EQ(error.code, 256);
}

// A file a person names may be anything: only a regular file within the limit is read, and every
// refusal comes at once, naming the file and why. The check alone (for a file a decoder then opens
// itself) answers the same, without opening it.
TEST(NSData, ARegularFileWithinTheLimitIsReadAndAnythingElseRefusedAtOnce) {
    const TemporaryFolder folder("plist-tests");
    // 2 << 20 is 2097152 bytes, which the messages call 2 MB.
    constexpr uint64_t kLimit = uint64_t{2} << 20;
    const std::string exact = folder.pathFor("exact.txt"), over = folder.pathFor("over.txt");
    // Exactly as long as the limit, which is inclusive, so this file must be read.
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string(kLimit, 'x'), exact, false));
    // Sparse: past the limit without writing it.
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("y"), over, false));
    // Growing the one-byte file to 2097153 bytes puts it a single byte past the limit.
    ASSERT_EQ(::truncate(over.c_str(), static_cast<off_t>(kLimit + 1)), 0);
    std::filesystem::create_symlink(exact, folder.pathFor("link-to-exact"));
    placeHostileFile(HostileFile::LinkToZero, folder.pathFor("link-to-zero"));
    std::filesystem::create_directory(folder.pathFor("folder"));
    // Opening a pipe for reading normally blocks until something opens it for writing. Nothing
    // does here, so a plain open would hang.
    ASSERT_EQ(::mkfifo(folder.pathFor("pipe").c_str(), 0600), 0);
    struct Case {
        std::string path;
        int64_t code;           // 0: read
        std::string described;  // in the error's description
    };
    // Links are followed and judged by their target, yet the message names the link. A folder
    // given with a trailing slash is still named "folder", not by an empty last component.
    std::vector<Case> cases = {
        {exact, 0, ""},
        {folder.pathFor("link-to-exact"), 0, ""},
        {over, 256, "\u201cover.txt\u201d couldn\u2019t be opened because it is larger than 2 MB."},
        {folder.pathFor("folder"), 256, "\u201cfolder\u201d couldn\u2019t be opened because it isn\u2019t a regular file."},
        {folder.pathFor("folder") + "/", 256, "\u201cfolder\u201d couldn\u2019t be opened because it isn\u2019t a regular file."},
        {folder.pathFor("link-to-zero"), 256, "\u201clink-to-zero\u201d couldn\u2019t be opened because it isn\u2019t a regular file."},
        {folder.pathFor("pipe"), 256, "\u201cpipe\u201d couldn\u2019t be opened because it isn\u2019t a regular file."},
        {folder.pathFor("missing"), 260, "no such file"},
    };
    // Added only if the node could be placed, since making one usually needs privileges the test
    // run may not have.
    if (placeDeviceNode(folder.pathFor("device")))
        cases.push_back({folder.pathFor("device"), 256, "\u201cdevice\u201d couldn\u2019t be opened because it isn\u2019t a regular file."});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        NSError checked;
        // The check and the read below go through the same table, so that the two cannot come to
        // disagree about a path.
        EXPECT_EQ(NSData::checkRegularFile(c.path, kLimit, &checked), c.code == 0);
        EXPECT_EQ(checked.code, c.code);
        // For a readable file the expected text is empty, which is found in any string, so this
        // line only bites for refusals.
        EXPECT_NE(checked.localizedDescription().find(c.described), std::string::npos) << checked.localizedDescription();
        NSError error;
        std::optional<Value::Data> bytes;
        // The read runs inside a callback that fills `bytes` and `error` by reference, so both are
        // declared outside and can be examined once it returns.
        EXPECT_TRUE(endsWithoutWaiting(c.path, [&] { bytes = NSData::dataWithContentsOfRegularFile(c.path, kLimit, &error); }));
        if (c.code == 0) {
            ASSERT_TRUE(bytes) << error.localizedDescription();
            EXPECT_EQ(bytes->size(), kLimit);
            continue;
        }
        EXPECT_FALSE(bytes);
        EXPECT_EQ(error.code, c.code);
        EXPECT_NE(error.localizedDescription().find(c.described), std::string::npos) << error.localizedDescription();
    }
    // A limit that is no whole number of megabytes is said in bytes.
    NSError error;
    // The file holds 2097152 bytes and the limit is now one less. 2097151 is not a multiple of a
    // megabyte, and rounding it to 2 MB would make the message misleading.
    EXPECT_FALSE(NSData::dataWithContentsOfRegularFile(exact, kLimit - 1, &error));
    EXPECT_NE(error.localizedDescription().find("larger than 2097151 bytes."), std::string::npos) << error.localizedDescription();
    // One of whole gibibytes in GB.
    ASSERT_EQ(::truncate(over.c_str(), static_cast<off_t>((uint64_t{1} << 30) + 1)), 0);
    // Here the file is one byte past 1 << 30 (1073741824). It was extended without being written,
    // and the check looks at its size without reading its content.
    EXPECT_FALSE(NSData::checkRegularFile(over, uint64_t{1} << 30, &error));
    EXPECT_NE(error.localizedDescription().find("larger than 1 GB."), std::string::npos) << error.localizedDescription();
}

TEST(NSPropertyListSerialization, FilesRoundTripAndCorruptFilesAreErrors) {
    const TemporaryFolder folder("plist-tests");
    const std::string path = folder.pathFor("defaults.plist");
    ASSERT_TRUE(NSPropertyListSerialization::writePropertyList_toFile_format_error(sample(), path));
    NSPropertyListFormat format{};
    auto back = NSPropertyListSerialization::propertyListWithContentsOfFile(path, &format);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample());
    // No format was passed to the write, so this also pins XML as the default.
    EXPECT_EQ(format, NSPropertyListXMLFormat_v1_0);

    // Well-formed up to where it stops: both elements are left open.
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("<plist><dict>"), path, true));
    NSError error;
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithContentsOfFile(path, nullptr, &error));
    EXPECT_EQ(error.code, 3840);
    EXPECT_FALSE(NSPropertyListSerialization::writePropertyList_toFile_format_error(Value(), path, NSPropertyListXMLFormat_v1_0, &error));
    EXPECT_EQ(plistText(*NSData::dataWithContentsOfFile(path)), "<plist><dict>");  // a refused write leaves the file alone
}

// XML 1.0 allows no document to hold the controls other than tab, line feed and carriage return, nor
// U+FFFE and U+FFFF: the XML writer refuses a string or key holding one and names where it is, while
// the binary form keeps it; the allowed controls and characters past the BMP are written and read back.
// A document written before, holding one raw or as a reference, still reads.
TEST(NSPropertyListSerialization, XMLRefusesTheCharactersXMLForbidsAndKeepsTheRest) {
    // Each text carries at most one forbidden character, placed at the start, middle or end, so
    // that a scan skipping either end would be caught.
    const struct {
        std::string text;
        const char* forbidden;  // its name in the reason, or nullptr where the text is written
    } cases[] = {
        {std::string("a\x01z"), "U+0001"},
        {std::string("\x08"), "U+0008"},
        {std::string("a\x0B"), "U+000B"},
        {std::string("\x0C"), "U+000C"},
        {std::string("x\x0E"), "U+000E"},
        {std::string("\x1Fy"), "U+001F"},
        {"a\uFFFEb", "U+FFFE"},
        {"a\uFFFF", "U+FFFF"},
        {"tab\tline\nreturn\r", nullptr},
        {"\x7F \u0085 \uFFFD \uFFEF \U0001F3AC \U0010FFFD", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text is tried as a value and as a key, both beneath "movies", so the path in
        // the error message can be checked in the same way for each.
        const Value asValue = Value::dictionary({{"movies", Value::array({c.text})}});
        const Value asKey = Value::dictionary({{"movies", Value::dictionary({{c.text, 1}})}});
        for (const bool inKey : {false, true}) {
            const Value& plist = inKey ? asKey : asValue;
            NSError error;
            const auto xml = NSPropertyListSerialization::dataWithPropertyList_format_options_error(plist, NSPropertyListXMLFormat_v1_0, 0, &error);
            // This query must give the same verdict as the XML writer, for keys as well as values.
            EXPECT_EQ(NSPropertyListSerialization::holdsCharacterXMLForbids(plist), c.forbidden != nullptr);
            if (!c.forbidden) {
                ASSERT_TRUE(xml) << error.localizedDescription();
                // XML line-end rules turn a raw carriage return into a line feed, so equality here
                // also shows that the one in the allowed text came through unchanged.
                EXPECT_EQ(NSPropertyListSerialization::propertyListWithData_options_format_error(*xml), plist);
                continue;
            }
            EXPECT_FALSE(xml);
            EXPECT_FALSE(NSPropertyListSerialization::propertyList_isValidForFormat(plist, NSPropertyListXMLFormat_v1_0));
            EXPECT_EQ(error.code, NSPropertyListSerialization::kWriteInvalidError);
            const std::string why = error.localizedDescription();
            EXPECT_NE(why.find(std::string("holds ") + c.forbidden + ", a character XML does not allow"), std::string::npos) << why;
            // The reason says where the character sits, so that it can be found in a large list.
            EXPECT_NE(why.find("(under \"movies\")"), std::string::npos) << why;
            // The key itself is named, its character shown by code point.
            if (inKey) {
                EXPECT_NE(why.find(std::string("<") + c.forbidden + ">"), std::string::npos) << why;
            }
            // A file is never written with it, and the one there is left alone.
            const std::string path = testing::TempDir() + "/forbidden.plist";
            // Written anew in each round, so the check below does not rest on what an earlier
            // round left behind.
            ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("kept"), path, true));
            EXPECT_FALSE(NSPropertyListSerialization::writePropertyList_toFile_format_error(plist, path));
            EXPECT_EQ(plistText(*NSData::dataWithContentsOfFile(path)), "kept");
            // The binary form holds it.
            const auto binary = NSPropertyListSerialization::dataWithPropertyList_format_options_error(plist, NSPropertyListBinaryFormat_v1_0);
            ASSERT_TRUE(binary);
            // This also shows that the binary reader does not apply the XML restriction.
            EXPECT_EQ(NSPropertyListSerialization::propertyListWithData_options_format_error(*binary), plist);
        }
    }
    // What an older build wrote, the character raw, is still read; a reference to one, which no build
    // of ours wrote, is refused as XML refuses it.
    const auto older = NSPropertyListSerialization::propertyListWithData_options_format_error(
        std::string_view("<plist version=\"1.0\"><dict><key>uid</key><string>ctl\x01x</string></dict></plist>"));
    ASSERT_TRUE(older);
    EXPECT_EQ((*older)["uid"], Value("ctl\x01x"));
    NSError error;
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData_options_format_error(
        std::string_view("<plist version=\"1.0\"><dict><key>uid</key><string>ctl&#1;x</string></dict></plist>"), 0, nullptr, &error));
    // The reason quotes the text from the reference onwards, as it stands in the document.
    EXPECT_NE(error.userInfo["NSDebugDescription"].stringValue().find("a character XML does not allow (\"&#1;x"), std::string::npos)
        << error.userInfo["NSDebugDescription"].stringValue();
}

TEST(NSPropertyListSerialization, NestingIsBoundedInBothFormats) {
    // The innermost array is already one level, so the loop starts at 1: nested(3) gives [[[1]]].
    auto nested = [](int depth) {
        Value v = Value::array({1});
        for (int i = 1; i < depth; ++i) v = Value::array({v});
        return v;
    };
    for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
        // The writer's bound lies somewhere from 500 up to below 600, and the reader has to accept
        // whatever depth the writer let through here.
        auto fits = NSPropertyListSerialization::dataWithPropertyList_format_options_error(nested(500), format);
        ASSERT_TRUE(fits);
        EXPECT_TRUE(NSPropertyListSerialization::propertyListWithData_options_format_error(*fits));
        NSError error;
        EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList_format_options_error(nested(600), format, 0, &error));
        EXPECT_EQ(error.code, 3852);
    }
    // A binary list whose shared references would expand into billions of objects: each array holds
    // the next one twice.
    Value::Data bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint16_t> offsets;
    // Every level but the last doubles the one below it, so 40 levels unfold into 2^39 leaves,
    // about 550 billion, from a file of only 238 bytes.
    const int levels = 40;
    for (int i = 0; i < levels; ++i) {
        offsets.push_back(static_cast<uint16_t>(bytes.size()));
        if (i + 1 < levels) {
            // 0xA2 marks an array of two elements, and both references name the next object.
            bytes.insert(bytes.end(), {0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
        } else {
            // The last object is the boolean false, which ends the chain.
            bytes.push_back(0x08);
        }
    }
    // 8 header bytes, 39 arrays of three bytes and the one-byte boolean put the table at 126,
    // which still fits the single trailer byte used for it below.
    const auto tableOffset = bytes.size();
    // Offsets are written high byte first in two bytes each, which the trailer has to declare.
    for (uint16_t offset : offsets) bytes.insert(bytes.end(), {static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)});
    // Byte 6 gives the offset size 2 and byte 7 the reference size 1. After them come the object
    // count 40, the top object 0 and the table position, each in eight bytes with only the last
    // one filled.
    const uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(levels),
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(tableOffset)};
    bytes.insert(bytes.end(), trailer, trailer + 32);
    NSError error;
    EXPECT_FALSE(NSPropertyListSerialization::propertyListWithData_options_format_error(bytes, 0, nullptr, &error));
    EXPECT_EQ(error.code, 3840);
    // Forty levels are far below the nesting that was accepted above, so the wording confirms that
    // it was the number of objects that stopped the reader.
    EXPECT_NE(error.userInfo["NSDebugDescription"].stringValue().find("too many"), std::string::npos)
        << error.userInfo.description();
}

namespace {

// Folds a failed read into a null value. That stays unambiguous because a property list cannot
// hold null, so callers test isNull and look at `error` for the reason.
Value readPlist(std::string_view bytes, NSError* error = nullptr) {
    auto value = NSPropertyListSerialization::propertyListWithData_options_format_error(bytes, 0, nullptr, error);
    return value ? *value : Value();
}

// The body is inserted without escaping, so callers can pass markup, references and deliberately
// broken content.
std::string xmlDocument(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(body) + "</plist>";
}

}  // namespace

TEST(NSPropertyListSerialization, UnsignedIntegersAboveTheSignedRangeStayExactInBothFormats) {
    const Value read = readPlist(xmlDocument("<array><integer>9223372036854775852</integer>"
                                             "<integer>18446744073709551615</integer><integer>-1</integer>"
                                             "<integer>9223372036854775807</integer>"
                                             "<integer>-9223372036854775808</integer></array>"));
    ASSERT_EQ(read.count(), 5u) << read.description();
    // 9223372036854775852 is 45 above the largest signed value, so only an unsigned integer can
    // hold it exactly.
    EXPECT_TRUE(read.at(0).isUnsigned());
    EXPECT_EQ(read.at(0).unsignedValue(), 9223372036854775852u);
    EXPECT_EQ(read.at(1).unsignedValue(), 18446744073709551615u);
    EXPECT_FALSE(read.at(2).isUnsigned());
    EXPECT_EQ(read.at(2).integerValue(), -1);
    EXPECT_EQ(read.at(3).integerValue(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(read.at(4).integerValue(), std::numeric_limits<int64_t>::min());

    for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
        auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(read, format);
        ASSERT_TRUE(bytes);
        if (format == NSPropertyListXMLFormat_v1_0) {
            // The writer must print the full unsigned number; the same 64 bits taken as signed
            // would come out as -1.
            EXPECT_NE(plistText(*bytes).find("<integer>18446744073709551615</integer>"), std::string::npos) << plistText(*bytes);
        }
        const Value back = readPlist(plistText(*bytes));
        EXPECT_EQ(back, read) << back.description();
        EXPECT_TRUE(back.at(1).isUnsigned());
        // Since -1 and 18446744073709551615 share one bit pattern, the sign has to survive the
        // trip separately, in the binary form too.
        EXPECT_FALSE(back.at(2).isUnsigned());
    }

    // Only what no property list can hold is refused.
    for (const char* number : {"18446744073709551616", "-9223372036854775809", "99999999999999999999999", "12abc", ""}) {
        NSError error;
        // The first number is 2^64, one too many for unsigned, and the second is one below the
        // smallest signed value. Neither may wrap or be clamped to the nearest limit, and a partly
        // numeric text is not cut down to 12.
        EXPECT_TRUE(readPlist(xmlDocument(std::string("<integer>") + number + "</integer>"), &error).isNull()) << number;
        EXPECT_EQ(error.code, 3840) << number;
    }
}

TEST(NSPropertyListSerialization, DatesKeepTheirValueOverTheWholeCalendarInBothFormats) {
    struct Case {
        const char* text;
        double secondsSince1970;
    };
    // The first and last entries are the ends of the four-digit calendar. The 1932 date lies
    // exactly 2^31 seconds before the 2001 reference date: -1169176448 - 978307200 = -2147483648,
    // the edge of a 32-bit count.
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", -62135596800.0}, {"1900-01-01T00:00:00Z", -2208988800.0},
        {"1932-12-13T20:45:52Z", -1169176448.0},  {"2010-06-01T12:00:00Z", 1275393600.0},
        {"2100-01-01T00:00:00Z", 4102444800.0},   {"9999-12-31T23:59:59Z", 253402300799.0},
    };
    for (const Case& c : cases) {
        const Value read = readPlist(xmlDocument(std::string("<date>") + c.text + "</date>"));
        ASSERT_TRUE(read.isDate()) << c.text;
        EXPECT_DOUBLE_EQ(read.asDate()->timeIntervalSince1970(), c.secondsSince1970) << c.text;
        for (NSPropertyListFormat format : {NSPropertyListXMLFormat_v1_0, NSPropertyListBinaryFormat_v1_0}) {
            auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(read, format);
            ASSERT_TRUE(bytes) << c.text;
            if (format == NSPropertyListXMLFormat_v1_0) {
                // The text must come back character for character, including the leading zeros of
                // year 0001.
                EXPECT_NE(plistText(*bytes).find(std::string("<date>") + c.text + "</date>"), std::string::npos) << plistText(*bytes);
            }
            const Value back = readPlist(plistText(*bytes));
            ASSERT_TRUE(back.isDate()) << c.text;
            EXPECT_DOUBLE_EQ(back.asDate()->timeIntervalSince1970(), c.secondsSince1970) << c.text;
        }
    }

    // The binary form holds the seconds as a double: fractions and far dates come back exactly.
    const NSDate far(-70000000000.25);
    auto binary = NSPropertyListSerialization::dataWithPropertyList_format_options_error(Value(far),
                                                                                       NSPropertyListBinaryFormat_v1_0);
    ASSERT_TRUE(binary);
    const Value back = readPlist(plistText(*binary));
    ASSERT_TRUE(back.isDate());
    EXPECT_EQ(back.asDate()->timeIntervalSinceReferenceDate(), -70000000000.25);

    // A date text that does not name one instant is a reading error, never some other date.
    for (const char* date : {"2010-13-01T00:00:00Z", "2010-02-30T00:00:00Z", "2010-06-01", "yesterday",
                             "2010-06-01T24:00:00Z", "", "2010-06-01T12:00:00+02:00"}) {
        NSError error;
        // A lenient parser would roll month 13 or February 30 over into a neighbouring date. Hour
        // 24, a missing time, and an offset in place of Z are refused as well.
        EXPECT_TRUE(readPlist(xmlDocument(std::string("<date>") + date + "</date>"), &error).isNull()) << date;
        EXPECT_EQ(error.code, 3840) << date;
    }
}

// Most XML documents are read from libplist's tree directly; one holding a node the tree does not
// give whole (a date, a negative integer, a text outside ASCII) goes through the binary form. Each
// case is read both ways (alone, and beside such a node) and must give the same values.
TEST(NSPropertyListSerialization, XMLDocumentsReadTheSameWhicheverWayTheirTreeIsRead) {
    // Points the two ways could easily differ on: a reference inside CDATA is plain text and one
    // inside a comment is ignored, white space within base64 is skipped, 0x1f is 31, an empty key
    // is allowed, and of two equal keys the later one wins, so b is 2.
    const struct {
        const char* xml;
        Value expected;
    } cases[] = {
        {"<string>a &amp; &lt;b&gt; &#x41;&#66;<![CDATA[<c>]]></string>", "a & <b> AB<c>"},
        {"<string/>", ""},
        {"<string>&#x1F600;&#65536;<![CDATA[&#xD800;]]><!-- &#0; --></string>", "\U0001F600\U00010000&#xD800;"},
        {"<string>]]&gt; &quot;&apos;&#x3C;x&#62;</string>", "]]> \"'<x>"},
        {"<dict><key>a&amp;b&#x1F600;</key><string>&lt;&#93;&#93;&gt;</string></dict>",
         Value::dictionary({{"a&b\U0001F600", "<]]>"}})},
        {"<integer>0x1f</integer>", 31},
        {"<integer>+5</integer>", 5},
        {"<integer>9223372036854775807</integer>", std::numeric_limits<int64_t>::max()},
        {"<real>2.5</real>", 2.5},
        {"<true/>", true},
        {"<data> aGVs\n bG8= </data>", Value::data("hello", 5)},
        {"<data></data>", Value::data("", 0)},
        {"<dict><key>b</key><integer>1</integer><key>a</key><string>x</string><key>b</key><integer>2</integer></dict>",
         Value::dictionary({{"a", "x"}, {"b", 2}})},
        {"<array><array/><dict/><dict><key></key><false/></dict></array>",
         Value::array({Value::array({}), Value::dictionary({}), Value::dictionary({{"", false}})})},
    };
    for (const auto& [xml, expected] : cases) {
        const Value alone = readPlist(xmlDocument(xml));
        EXPECT_EQ(alone, expected) << xml << ": " << alone.description();
        // Even the largest signed value must not be marked unsigned; that is kept for numbers
        // above it.
        EXPECT_FALSE(alone.isUnsigned()) << xml;
        // One example of each node that sends the whole document through the binary form.
        for (const char* other : {"<date>2001-01-01T00:00:00Z</date>", "<integer>-1</integer>", "<string>\u00e9</string>"}) {
            const Value beside = readPlist(xmlDocument(std::string("<array>") + xml + other + "</array>"));
            ASSERT_EQ(beside.count(), 2u) << xml << other << ": " << beside.description();
            // Only the first element matters; the second is there to change the route.
            EXPECT_EQ(beside.at(0), expected) << xml << other << ": " << beside.description();
            EXPECT_FALSE(beside.at(0).isUnsigned()) << xml;
        }
    }
}

// A real is read from a number text as writers spell one, white space around it, and from nothing
// else (libplist read a text that is no number as 0, and a number followed by junk as the number);
// every real the XML writer writes, the infinities and NaN among them, reads back as itself.
TEST(NSPropertyListSerialization, RealsAreReadFromNumberTextsOnlyAndReadBackAsWritten) {
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        // Empty where the text must be refused. An overflowing number such as 1e999 is not refused
        // but becomes infinity, and text split between CDATA and a reference is joined before
        // parsing: 4, then a point, then 5 gives 4.5.
        std::optional<double> value;
    } cases[] = {
        {"2.5", 2.5},   {"\n\t-0.5 ", -0.5}, {"+1", 1.0},       {".5", 0.5},           {"5.", 5.0},          {"1e3", 1000.0},
        {"1E+3", 1000}, {"-2.5e-1", -0.25},  {"1e999", infinity}, {"+infinity", infinity}, {"-infinity", -infinity}, {"INF", infinity},
        {"-Inf", -infinity}, {"<![CDATA[4]]>&#46;5", 4.5},
        {"abc", std::nullopt}, {"", std::nullopt},   {"1.5x", std::nullopt}, {"1e", std::nullopt},   {"e3", std::nullopt},
        {"0x1p3", std::nullopt}, {"- 1", std::nullopt}, {"1,5", std::nullopt}, {"infinityy", std::nullopt}, {"nann", std::nullopt},
    };
    for (const auto& c : cases) {
        NSError error;
        const auto read = NSPropertyListSerialization::propertyListWithData_options_format_error(
            xmlDocument(std::string("<real>") + c.text + "</real>"), 0, nullptr, &error);
        if (!c.value) {
            // The streamed description is evaluated only if the expectation fails, which is when
            // `read` does hold a value.
            EXPECT_FALSE(read) << c.text << " read as " << read->description();
            EXPECT_EQ(error.code, 3840) << c.text;
            continue;
        }
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->doubleValue(), *c.value) << c.text;
    }
    // NaN is unequal to itself, so these texts cannot go into the table above, which compares with
    // equality.
    for (const char* nan : {"nan", " NaN ", "-nan"}) {
        const auto read = NSPropertyListSerialization::propertyListWithData_options_format_error(xmlDocument(std::string("<real>") + nan + "</real>"));
        ASSERT_TRUE(read) << nan;
        EXPECT_TRUE(std::isnan(read->doubleValue())) << nan;
    }
    // Values that lose something when too few digits are printed or when they pass through an
    // integer: the largest and smallest positive doubles, 0.1, and a negative zero.
    const Value written = Value::array({infinity, -infinity, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::denorm_min(), -0.0, 0.1, 1e22, -1e-300});
    const auto xml = NSPropertyListSerialization::bytesWithPropertyList_format_options_error(written, NSPropertyListXMLFormat_v1_0);
    ASSERT_TRUE(xml);
    const auto back = NSPropertyListSerialization::propertyListWithData_options_format_error(std::string_view(*xml));
    ASSERT_TRUE(back) << *xml;
    ASSERT_EQ(back->count(), written.count());
    for (size_t i = 0; i < written.count(); ++i) {
        const double expected = written.at(i).doubleValue();
        const double got = back->at(i).doubleValue();
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << *xml;
        } else {
            EXPECT_EQ(got, expected) << *xml;
            // -0.0 compares equal to 0.0, so a lost minus sign would show up only here.
            EXPECT_EQ(std::signbit(got), std::signbit(expected)) << *xml;
        }
    }
}
