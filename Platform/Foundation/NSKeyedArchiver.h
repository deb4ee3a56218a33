#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
    int64_t encodeValue(const Value& value, int depth);
    int64_t encodeNSObject(const std::shared_ptr<NSObject>& object, int depth);
    int64_t classUID(const std::vector<std::string>& hierarchy);
    int64_t nullUID();
    int64_t append(Value object);
    ValueDictionary& current() { return *containers_.back(); }
    void set(std::string_view key, Value value);
    void fail(std::string why);

    NSPropertyListFormat outputFormat_ = NSPropertyListBinaryFormat_v1_0;
    Value::Array objects_;
    ValueDictionary top_;
    // The entries being filled: $top, then the object whose encodeWithCoder runs.
    std::vector<ValueDictionary*> containers_;
    int depth_ = 0;
    // Keeps each shared thing alive, so that its address cannot be reused by another while archiving.
    std::unordered_map<const void*, std::pair<Value, int64_t>> sharedUIDs_;
    std::unordered_map<std::string, int64_t, StringHash, std::equal_to<>> stringUIDs_;
    std::unordered_map<std::string, int64_t> classUIDs_;
    std::unordered_set<const void*> encoding_;
    int64_t nullUID_ = 0;
    bool finished_ = false;
    Value::Data data_;
};
