#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSCoder.h"

// Reads the platform's keyed archives (XML or binary property lists; see NSKeyedArchiver).
//
// Built-in classes come back as Values: NSString/NSMutableString as strings, NSNumber as numbers,
// NSData/NSMutableData as data, NSDate as dates, NSArray/NSMutableArray/NSSet/NSMutableSet/NSOrderedSet
// as arrays, NSDictionary/NSMutableDictionary as dictionaries, NSNull as null. Any other class is built
// by the factory registered for its name (or for the first registered name in its $classes).
//
// Every fault of the archive is an error, never a crash: a bad header, a UID out of range, an entry of
// the wrong kind, a class without a factory, a cycle of references, nesting deeper than 256 objects.
// The first fault stops decoding (error(), NSCocoaErrorDomain code 4864); later decodes answer empty values.
// A UID referred to twice is decoded once: both places get the same instance.
class NSKeyedUnarchiver : public NSCoder {
public:
    static constexpr int64_t kCoderReadCorruptError = 4864;

    using Factory = std::function<std::shared_ptr<NSObject>(NSCoder&)>;

    // The decoder used for objects archived under className, process-wide; an empty factory removes it.
    // A factory that answers nullptr decodes as nil.
    static void setClass_forClassName(Factory factory, const std::string& className);

    // An unarchiver over an archive (the platform's initForReadingFromData:error:), or nullptr and the
    // error when the data are not a keyed archive. Top-level keys are then read with the decode members.
    static std::unique_ptr<NSKeyedUnarchiver> initForReadingWithData(std::string_view data, NSError* error = nullptr);
    static std::unique_ptr<NSKeyedUnarchiver> initForReadingWithData(const Value::Data& data, NSError* error = nullptr);

    // The object under the top-level key "root"; null (and the error) when the archive is unreadable.
    static Value unarchiveObjectWithData(const Value::Data& data, NSError* error = nullptr);
    static Value unarchiveObjectWithFile(const std::string& path, NSError* error = nullptr);

    Value decodeObjectForKey(std::string_view key) override;
    bool decodeBoolForKey(std::string_view key) override;
    int64_t decodeInt64ForKey(std::string_view key) override;
    double decodeDoubleForKey(std::string_view key) override;
    std::optional<Value::Data> decodeBytesForKey(std::string_view key) override;
    bool containsValueForKey(std::string_view key) const override;
    std::optional<Value::Type> storedTypeForKey(std::string_view key) const override;
    using NSCoder::decodeFloatForKey;
    using NSCoder::decodeInt32ForKey;
    using NSCoder::decodeIntegerForKey;

    // Decodes only objects of these classes (as the archive names them, e.g. "NSMutableDictionary"),
    // the platform's secure decoding: an object of any other class, built-in or registered, fails
    // the archive before anything of it is built. Plain strings, numbers and booleans are not objects
    // of a class here and always decode. Without a call every class decodes.
    void setAllowedClassNames(std::vector<std::string> names) { allowedClassNames_ = std::move(names); }

    // Ends decoding; nothing more to release here, kept for the platform's call sequence.
    void finishDecoding() {}

private:
    explicit NSKeyedUnarchiver(Value archive);

    const Value* entry(std::string_view key) const;
    Value decodeUID(int64_t uid, int depth);
    Value decodeObjectEntry(const ValueDictionary& entry, int64_t uid, int depth);
    bool referenceList(const Value& list, std::vector<int64_t>& uids);
    const ValueDictionary* classOf(const ValueDictionary& entry, std::string& name, std::vector<std::string>& chain);
    void fail(std::string why);

    Value archive_;
    const Value::Array* objects_ = nullptr;
    std::vector<const ValueDictionary*> containers_;
    enum class State : uint8_t { Pending, Decoding, Done };
    std::vector<State> states_;
    std::vector<Value> decoded_;
    int depth_ = 0;
    std::optional<std::vector<std::string>> allowedClassNames_;
};
