#pragma once

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Foundation/FlatIndex.h"
#include "Foundation/NSCoder.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/StringHash.h"

// Writes the platform's keyed archive: a property list {"$archiver": "NSKeyedArchiver", "$version":
// 100000, "$top": {key: UID}, "$objects": ["$null", ...]} in which every object is stored once and
// referred to by UID. Strings, numbers, booleans and data are stored as themselves; dates as
// {NS.time}; arrays as {NS.objects}; dictionaries as {NS.keys, NS.objects}; NSCoding objects as the
// keys they encode; each with a $class reference to {$classname, $classes}.
//
// The same object (the same NSObject, or Values sharing one array, dictionary or data) is written once
// and shared by reference; equal strings are written once. An object that (indirectly) encodes itself,
// or an object that does not adopt NSCoding, fails the archive (error(), code 4866).
class NSKeyedArchiver : public NSCoder {
public:
    static constexpr int64_t kCoderInvalidValueError = 4866;

    // An archiver writing to new data (the platform's initForWritingWithMutableData:); top-level keys
    // are encoded with the coder members, and finishEncoding produces encodedData.
    NSKeyedArchiver();

    // Binary by default, as on the platform.
    NSPropertyListFormat outputFormat() const { return outputFormat_; }
    void setOutputFormat(NSPropertyListFormat format) { outputFormat_ = format; }

    void encodeObject_forKey(const Value& object, std::string_view key) override;
    void encodeBool_forKey(bool value, std::string_view key) override;
    void encodeInt64_forKey(int64_t value, std::string_view key) override;
    void encodeDouble_forKey(double value, std::string_view key) override;
    void encodeBytes_length_forKey(const void* bytes, size_t length, std::string_view key) override;
    using NSCoder::encodeFloat_forKey;
    using NSCoder::encodeInt32_forKey;
    using NSCoder::encodeInteger_forKey;

    // Ends the archive. Later encodes are ignored.
    void finishEncoding();
    // The archive after finishEncoding; empty before it or when encoding failed (see error()).
    const Value::Data& encodedData() const { return data_; }

    // The archive of root under the top-level key "root"; empty data (and the error) on failure.
    static Value::Data archivedDataWithRootObject(const Value& root, NSError* error = nullptr,
                                                  NSPropertyListFormat format = NSPropertyListBinaryFormat_v1_0);
    // Writes that archive to path atomically.
    static bool archiveRootObject_toFile(const Value& root, const std::string& path, NSError* error = nullptr);

private:
    // One value of an entry of $objects (or of $top), under its key: a reference to another entry, a
    // property-list value stored in place (booleans, numbers, data, and a class's names), or a run of
    // references (an array's or dictionary's contents).
    struct Field {
        enum class Kind : uint8_t { Reference, Value, References };
        std::string key;
        Kind kind = Kind::Reference;
        int64_t uid = 0;                           // Reference
        Value value;                               // Value
        size_t first = 0, count = 0;               // References: references_[first, first + count)
    };
    // An entry of $objects: a value stored as itself (strings, numbers, data, "$null"), or a
    // dictionary of fields (objects, containers, dates, classes), its keys sorted and unique, as a
    // property list's dictionary holds them.
    struct Entry {
        Value leaf;
        bool keyed = false;
        size_t first = 0, count = 0;  // fields_[first, first + count)
    };

    static Field classField(int64_t uid);
    static Entry keyedEntry();

    int64_t encodeValue(const Value& value, int depth);
    int64_t encodeNSObject(const std::shared_ptr<NSObject>& object, int depth);
    int64_t classUID(const std::string& name, const NSCoding& coding);
    int64_t nullUID();
    int64_t appendLeaf(Value object);
    // The entry of a thing written before, or -1.
    int64_t sharedUID(const void* identity) const;
    void share(const void* identity, Value kept, int64_t uid);
    // A new keyed entry whose fields are pushed from here on; closeEntry files them.
    int64_t openEntry();
    void closeEntry(int64_t uid);
    void push(std::string_view key, Field field);
    void pushReference(std::string_view key, int64_t uid);
    void fail(std::string why);

    // The archive as a property list, for the XML form, and its binary form written straight from
    // the entries (nothing when a text cannot be written; the property list then says why).
    Value archiveValue() const;
    Value fieldsValue(size_t first, size_t count) const;
    std::optional<std::string> binaryArchive() const;

    NSPropertyListFormat outputFormat_ = NSPropertyListBinaryFormat_v1_0;
    std::vector<Entry> objects_;
    std::vector<Field> fields_;
    std::vector<int64_t> references_;
    // The fields of the entries being encoded, the innermost last: $top's, then those of the objects
    // whose encodeWithCoder runs; each begins where its start says.
    std::vector<Field> pending_;
    std::vector<size_t> starts_;
    size_t topFirst_ = 0, topCount_ = 0;
    int depth_ = 0;
    // Objects, arrays, dictionaries and data written so far, by identity, each kept alive so that its
    // address cannot be reused by another while archiving.
    struct Shared {
        const void* identity;
        Value kept;
        int64_t uid;
    };
    std::vector<Shared> shared_;
    FlatIndex sharedIndex_;  // positions in shared_
    FlatIndex stringUIDs_;   // string entries, by text
    std::unordered_map<std::string, int64_t, StringHash, std::equal_to<>> classUIDs_;
    // The objects whose encodeWithCoder runs, outermost first: one met again holds a cycle.
    std::vector<const void*> encoding_;
    int64_t nullUID_ = 0;
    bool finished_ = false;
    Value::Data data_;
};
