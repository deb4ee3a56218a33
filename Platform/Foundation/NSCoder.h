#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/Value.h"

class NSCoder;
class NSObject;

// Adopted by classes whose instances can be archived. A class writes its state in encodeWithCoder and
// registers, once, a factory that rebuilds an instance from a coder:
//     NSKeyedUnarchiver::setClass_forClassName([](NSCoder& c) { ... }, "Thing");
// The archive names the class by classNameForCoder and lists its chain by classHierarchyForCoder.
class NSCoding {
public:
    virtual ~NSCoding() = default;

    virtual void encodeWithCoder(NSCoder& coder) const = 0;
    // The class name written in the archive; the unarchiver finds its factory by it.
    virtual std::string classNameForCoder() const = 0;
    // The class and its superclasses, most derived first, as the archive's $classes lists them.
    virtual std::vector<std::string> classHierarchyForCoder() const { return {classNameForCoder(), "NSObject"}; }
};

// The coder an NSCoding object writes itself to or reads itself from. The keyed archiver implements
// the encode members, the keyed unarchiver the decode members; the other half does nothing and
// answers empty values.
//
// Objects are Values: strings, numbers, data, dates, arrays, dictionaries, null, or an NSObject that
// adopts NSCoding. Decoding a key of the wrong kind is a failure of the whole archive (see error()).
class NSCoder {
public:
    NSCoder() = default;
    NSCoder(const NSCoder&) = delete;
    NSCoder& operator=(const NSCoder&) = delete;
    virtual ~NSCoder() = default;

    virtual bool allowsKeyedCoding() const { return true; }

    virtual void encodeObject_forKey(const Value& object, std::string_view key);
    virtual void encodeBool_forKey(bool value, std::string_view key);
    virtual void encodeInt64_forKey(int64_t value, std::string_view key);
    void encodeInt32_forKey(int32_t value, std::string_view key) { encodeInt64_forKey(value, key); }
    void encodeInteger_forKey(int64_t value, std::string_view key) { encodeInt64_forKey(value, key); }
    virtual void encodeDouble_forKey(double value, std::string_view key);
    void encodeFloat_forKey(float value, std::string_view key) { encodeDouble_forKey(value, key); }
    // Bytes kept inline in the object's entry (not a separate object).
    virtual void encodeBytes_length_forKey(const void* bytes, size_t length, std::string_view key);

    // null when absent or nil.
    virtual Value decodeObjectForKey(std::string_view key);
    // The object when it is of class T, else nullptr.
    template <class T>
    std::shared_ptr<T> decodeObjectOfClass_forKey(std::string_view key) {
        return decodeObjectForKey(key).template asObject<T>();
    }
    // Numbers read across kinds (a bool as 0 or 1, a real truncated); absent keys read 0 or NO.
    virtual bool decodeBoolForKey(std::string_view key);
    virtual int64_t decodeInt64ForKey(std::string_view key);
    int32_t decodeInt32ForKey(std::string_view key) { return static_cast<int32_t>(decodeInt64ForKey(key)); }
    int64_t decodeIntegerForKey(std::string_view key) { return decodeInt64ForKey(key); }
    virtual double decodeDoubleForKey(std::string_view key);
    float decodeFloatForKey(std::string_view key) { return static_cast<float>(decodeDoubleForKey(key)); }
    // The inline bytes, or an empty optional when absent.
    virtual std::optional<Value::Data> decodeBytesForKey(std::string_view key);
    virtual bool containsValueForKey(std::string_view key) const;
    // How the value of a key is stored in the archive: Bool, Integer or Real for the plain numbers
    // the encode members write, Data for inline bytes, Object for a reference to an object (a string,
    // a collection, an NSCoding object); an empty optional when absent. Lets a decoder that must
    // accept only some kinds refuse the others instead of reading across kinds.
    virtual std::optional<Value::Type> storedTypeForKey(std::string_view key) const;

    // The first failure met while coding; once set, encoding stops and decoding answers empty values.
    const std::optional<NSError>& error() const { return error_; }
    void failWithError(NSError error) {
        if (!error_) error_ = std::move(error);
    }

private:
    std::optional<NSError> error_;
};
