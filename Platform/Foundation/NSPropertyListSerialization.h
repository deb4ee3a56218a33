#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// one-entry dictionaries {"CF$UID": n}. Integers are signed 64-bit: an unsigned value above INT64_MAX
// reads as its two's-complement negative. Malformed input, or nesting deeper than 512 levels, answers
// an empty optional and an error in NSCocoaErrorDomain, code 3840.
//
// Dates pass through libplist as 32-bit seconds from 2001: it keeps 1933..2068 only. Writing refuses
// other dates, nulls, objects and strings holding a NUL (code 3852); keyed archives are not affected,
// since they hold dates as reals. XML is written with the platform's XML 1.0 header and DOCTYPE.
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

    static bool propertyList_isValidForFormat(const Value& plist, NSPropertyListFormat format);

    // Files: reading detects the format; writing goes to a temporary file that replaces the target
    // only once it is complete and on disk (NSData::writeToFile_atomically).
    static std::optional<Value> propertyListWithContentsOfFile(const std::string& path,
                                                               NSPropertyListFormat* format = nullptr,
                                                               NSError* error = nullptr);
    static bool writePropertyList_toFile_format_error(const Value& plist, const std::string& path,
                                                      NSPropertyListFormat format = NSPropertyListXMLFormat_v1_0,
                                                      NSError* error = nullptr);
};
