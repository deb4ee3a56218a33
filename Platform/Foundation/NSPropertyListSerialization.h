#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"

enum NSPropertyListFormat : unsigned {
    NSPropertyListOpenStepFormat = 1,
    NSPropertyListXMLFormat_v1_0 = 100,
    NSPropertyListBinaryFormat_v1_0 = 200,
};

// Property lists, XML and binary, between bytes and Value.
//
// Reading detects the format (reported through `format`). Strings, integers, reals, booleans, dates,
// data, arrays and dictionaries map to the Value of the same kind; the UIDs of keyed archives read as
// one-entry dictionaries {"CF$UID": n}. Integers run from -2^63 to 2^64 - 1: those above INT64_MAX
// read as unsigned integers (Value::isUnsigned) and are written back as such; an integer outside that
// range is an error. Malformed input, or nesting deeper than 512 levels, answers an empty optional and
// an error in NSCocoaErrorDomain, code 3840.
//
// Dates keep their whole range: the binary form holds the seconds from 2001 as a double (written and
// read exactly), the XML form ISO 8601 text "YYYY-MM-DDTHH:MM:SSZ" in whole seconds (years 0000 to
// 9999; a date text that names no real day and time is a reading error). Writing refuses dates outside
// those years in XML, dates that are not finite, nulls, objects and strings that hold a NUL or are not
// UTF-8 (code 3852, the reason in the description). XML also refuses a string or key holding a character
// XML 1.0 forbids (NSString::characterXMLForbids), naming it and the keys that lead to it: every other
// reader rejects such a document. Reading still takes one written raw, as builds before that refusal
// wrote it, so that such a file is not lost.
// XML is read as XML 1.0 has it: a UTF-8 byte-order mark first is skipped; an XML declaration stands at
// the very start and names UTF-8 (or US-ASCII, for a document that is ASCII) if it names an encoding;
// character and entity references are decoded in every element's text (an integer "&#49;" is 1), and
// a reference to a character XML allows in no document ("&#1;", "&#xFFFE;") is a reading error.
// Outside the root element stand only white space, comments, processing instructions and one DOCTYPE
// before it; a comment holding "--", an instruction named "xml" in any case (a second declaration),
// "]]>" in character data, and a raw character XML forbids anywhere but in a string's or key's text
// are reading errors. A real is a decimal number or an infinity or NaN ("inf", "+infinity", "nan"),
// data is base64 in whole groups: a value whose text is not of its kind is a reading error.
// XML is written with the platform's XML 1.0 header and DOCTYPE, one element a line.
// Both forms are written here; libplist reads the XML syntax, and its tree reaches the values through
// its binary form, so one reader makes the values of both.
class NSPropertyListSerialization {
public:
    enum ReadOptions : unsigned {
        // Value containers are copy-on-write, so every result is mutable; the options are accepted as is.
        NSPropertyListImmutable = 0,
        NSPropertyListMutableContainers = 1,
        NSPropertyListMutableContainersAndLeaves = 2,
    };
    enum WriteOptions : unsigned {
        // Dictionaries holding only "CF$UID" with a non-negative integer are written as UIDs (keyed archives).
        NSPropertyListWriteKeyedArchiveUIDs = 1u << 16,
    };

    static constexpr int64_t kReadCorruptError = 3840;
    static constexpr int64_t kWriteInvalidError = 3852;
    static constexpr int64_t kFileReadNoSuchFileError = 260;
    static constexpr int64_t kFileReadUnknownError = 256;
    static constexpr int64_t kFileWriteUnknownError = 512;
    static constexpr int kMaxDepth = 512;

    static std::optional<Value> propertyListWithData_options_format_error(std::string_view data, unsigned options = 0,
                                                                          NSPropertyListFormat* format = nullptr,
                                                                          NSError* error = nullptr);
    static std::optional<Value> propertyListWithData_options_format_error(const Value::Data& data, unsigned options = 0,
                                                                          NSPropertyListFormat* format = nullptr,
                                                                          NSError* error = nullptr);

    // XML or binary; the OpenStep format cannot be written.
    static std::optional<Value::Data> dataWithPropertyList_format_options_error(const Value& plist,
                                                                                NSPropertyListFormat format,
                                                                                unsigned options = 0,
                                                                                NSError* error = nullptr);
    // The same bytes in a string (an HTTP body), made once: a long list is not copied to be sent.
    static std::optional<std::string> bytesWithPropertyList_format_options_error(const Value& plist,
                                                                                NSPropertyListFormat format,
                                                                                unsigned options = 0,
                                                                                NSError* error = nullptr);

    static bool propertyList_isValidForFormat(const Value& plist, NSPropertyListFormat format);
    // Whether a string or key anywhere in the value holds a character XML forbids: such a value can be
    // read (from a file written before it was refused) and written as binary, but not as XML.
    static bool holdsCharacterXMLForbids(const Value& plist);
    // The value without what holds such a character: the strings of a list, and the entries of a
    // dictionary whose key or value holds one, are left out (counted in `dropped`), the rest kept as it
    // is; nothing when the value is itself such a string.
    static std::optional<Value> withoutCharactersXMLForbids(const Value& plist, size_t* dropped = nullptr);

    // Files: reading detects the format, and reads only a regular file of at most maximumLength bytes
    // (NSData::dataWithContentsOfRegularFile: NSData::isRefusal(*error) tells a refused file); writing
    // goes to a temporary file that replaces the target only once it is complete and on disk
    // (NSData::writeToFile_atomically).
    static std::optional<Value> propertyListWithContentsOfFile(const std::string& path,
                                                               NSPropertyListFormat* format = nullptr,
                                                               NSError* error = nullptr,
                                                               uint64_t maximumLength = NSData::kDefaultMaximumFileLength);
    static bool writePropertyList_toFile_format_error(const Value& plist, const std::string& path,
                                                      NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0,
                                                      NSError* error = nullptr);
};
