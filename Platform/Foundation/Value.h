#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Foundation/NSDate.h"

class NSObject;
class Value;

class ValueArray;
class ValueDictionary;
class ValueDocument;

namespace value_detail {

void retainDocument(ValueDocument* document) noexcept;
void releaseDocument(ValueDocument* document) noexcept;

// How a Value refers to an array or dictionary of a parsed document (Foundation/ValueDocument.h):
// the containers of one document share its memory, and every reference from outside holds the
// document. References between the containers of one document hold nothing (they would hold it in a
// cycle); a copy of one always holds it.
template <class T>
class DocumentRef {
public:
    DocumentRef(const T* items, ValueDocument* document, bool holds) noexcept
        : items_(items), document_(document), holds_(holds) {}
    DocumentRef(const DocumentRef& other) noexcept : items_(other.items_), document_(other.document_), holds_(true) {
        retainDocument(document_);
    }
    DocumentRef(DocumentRef&& other) noexcept
        : items_(std::exchange(other.items_, nullptr)),
          document_(std::exchange(other.document_, nullptr)),
          holds_(std::exchange(other.holds_, false)) {}
    DocumentRef& operator=(DocumentRef other) noexcept {
        std::swap(items_, other.items_);
        std::swap(document_, other.document_);
        std::swap(holds_, other.holds_);
        return *this;
    }
    ~DocumentRef() {
        if (holds_) releaseDocument(document_);
    }

    const T* items() const { return items_; }
    ValueDocument* document() const { return document_; }
    bool holds() const { return holds_; }
    void hold() noexcept {
        if (!holds_) retainDocument(document_);
        holds_ = true;
    }

private:
    const T* items_;
    ValueDocument* document_;
    bool holds_;
};

// A string of a parsed document: its text lies in the document's memory, under the same rule as its
// containers (held by a copy taken out of the document, not by the document's own values).
class DocumentString : public DocumentRef<char> {
public:
    DocumentString(const char* text, size_t length, ValueDocument* document, bool holds) noexcept
        : DocumentRef(text, document, holds), length_(length) {}

    std::string_view text() const noexcept { return {items(), length_}; }

private:
    size_t length_;
};

}  // namespace value_detail

// The untyped value of JSON, property lists, user info and key-value coding: null, bool, integer,
// real, string, date, data, array, dictionary, or a reference to an object. Copies are cheap: arrays,
// dictionaries, data and objects are shared, and the mutable accessors copy them before a write when
// another Value still shares them.
class Value {
public:
    enum class Type : uint8_t { Null, Bool, Integer, Real, String, Date, Data, Array, Dictionary, Object };
    using Array = ValueArray;
    using Dictionary = ValueDictionary;
    using Data = std::vector<uint8_t>;

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : storage_(b) {}
    // An unsigned value above INT64_MAX keeps its value as an unsigned integer (isUnsigned()).
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Value(T i) noexcept : storage_(static_cast<int64_t>(i)) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
            if (static_cast<uint64_t>(i) > static_cast<uint64_t>(INT64_MAX)) storage_ = static_cast<uint64_t>(i);
        }
    }
    Value(double d) noexcept : storage_(d) {}
    Value(float f) noexcept : storage_(static_cast<double>(f)) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(NSDate d) noexcept : storage_(d) {}
    Value(Data d) : storage_(std::make_shared<Data>(std::move(d))) {}
    Value(Array a);
    Value(Dictionary d);
    template <class T>
        requires std::derived_from<T, NSObject>
    Value(std::shared_ptr<T> object) : storage_(std::shared_ptr<NSObject>(std::move(object))) {
        if (!std::get<std::shared_ptr<NSObject>>(storage_)) storage_ = std::monostate{};
    }

    static Value array(std::initializer_list<Value> items);
    static Value dictionary(std::initializer_list<std::pair<std::string, Value>> entries);
    static Value data(const void* bytes, size_t length);

    Type type() const {
        // The storage's alternatives in order (unsigned integers are integers; a document's containers are
        // arrays and dictionaries too).
        static constexpr Type kTypes[] = {Type::Null, Type::Bool,  Type::Integer,    Type::Real,    Type::String,
                                          Type::Date, Type::Data,  Type::Array,      Type::Dictionary, Type::Object,
                                          Type::Integer, Type::Array, Type::Dictionary, Type::String};
        return kTypes[storage_.index()];
    }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    // An integer above INT64_MAX (read from an unsigned 64-bit field); isInteger() is true as well.
    // Smaller unsigned values are plain integers.
    bool isUnsigned() const { return storage_.index() == kUnsignedIndex; }
    bool isReal() const { return type() == Type::Real; }
    // A number in Foundation's sense: booleans are numbers too.
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::String; }
    bool isDate() const { return type() == Type::Date; }
    bool isData() const { return type() == Type::Data; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }

    // Foundation's conversions. Strings are read as the platform reads them: leading whitespace,
    // an optional sign, digits, stopping at the first character that does not fit; 0 when none.
    // An unsigned integer above INT64_MAX converts as the platform narrows it (two's complement);
    // unsignedValue() keeps it, and converts signed values the same way.
    int64_t integerValue() const;
    uint64_t unsignedValue() const;
    double doubleValue() const;
    // Numbers: non-zero. Strings: "Y", "y", "T", "t" or a non-zero digit after the sign and zeros.
    bool boolValue() const;
    // Strings as they are; numbers as the platform's number description; dates in
    // "yyyy-MM-dd HH:mm:ss +0000"; anything else the empty string.
    std::string stringValue() const;

    // Typed views: nullptr (or nothing) when the value is of another type. A string's view lives as
    // long as this value keeps its text (until it is assigned or destroyed).
    std::optional<std::string_view> asString() const {
        if (auto* owned = std::get_if<std::string>(&storage_)) return std::string_view(*owned);
        if (auto* inDocument = std::get_if<DocumentString>(&storage_)) return inDocument->text();
        return std::nullopt;
    }
    const Array* asArray() const;
    const Dictionary* asDictionary() const;
    const Data* asData() const;
    const NSDate* asDate() const { return std::get_if<NSDate>(&storage_); }
    std::shared_ptr<NSObject> asObject() const;
    template <class T>
    std::shared_ptr<T> asObject() const {
        return std::dynamic_pointer_cast<T>(asObject());
    }

    // Element access that never fails: a null value when the key or index is absent or this is
    // not a dictionary or array.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    const Value& at(size_t index) const;
    // Elements of an array or entries of a dictionary; 0 for anything else.
    size_t count() const;

    // Mutable access; turns a null value into an empty array or dictionary. Calling one on a value
    // of another type is a programming error.
    Array& mutableArray();
    Dictionary& mutableDictionary();
    Data& mutableData();
    void append(Value v);
    void set(std::string key, Value v);

    // Foundation's isEqual: numbers (booleans included) compare by value, integer or real;
    // collections compare element by element; objects through NSObject::isEqual.
    bool operator==(const Value& other) const;
    size_t hash() const;

    // The platform's description of a property list value (old-style text), for logs.
    std::string description() const;

    static const Value& null();

private:
    friend class ValueDocument;
    using DocumentArray = value_detail::DocumentRef<Array>;
    using DocumentDictionary = value_detail::DocumentRef<Dictionary>;
    using DocumentString = value_detail::DocumentString;
    using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, NSDate, std::shared_ptr<Data>,
                                 std::shared_ptr<Array>, std::shared_ptr<Dictionary>, std::shared_ptr<NSObject>,
                                 uint64_t, DocumentArray, DocumentDictionary, DocumentString>;
    // The alternative after Object holds unsigned integers above INT64_MAX; type() calls it Integer.
    static constexpr size_t kUnsignedIndex = 10;
    explicit Value(Storage storage) noexcept : storage_(std::move(storage)) {}
    Storage storage_;
};

// The dictionary of a Value: keys kept sorted in one array, so building and reading the small
// dictionaries of feeds and property lists costs one allocation and a binary search (none for a
// parsed document's dictionaries, whose entries live in the document's memory).
class ValueDictionary {
public:
    using value_type = std::pair<std::string, Value>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    ValueDictionary() = default;
    ValueDictionary(std::initializer_list<value_type> entries);
    ValueDictionary(const ValueDictionary& other);
    ValueDictionary(ValueDictionary&& other) noexcept;
    ValueDictionary& operator=(const ValueDictionary& other);
    ValueDictionary& operator=(ValueDictionary&& other) noexcept;
    ~ValueDictionary();

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void reserve(size_t n);
    void clear() { truncate(0); }

    const_iterator begin() const { return entries_; }
    const_iterator end() const { return entries_ + size_; }
    iterator begin() { return entries_; }
    iterator end() { return entries_ + size_; }

    const_iterator find(std::string_view key) const;
    iterator find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != end(); }
    // The value for key, or nullptr.
    const Value* get(std::string_view key) const;

    // Inserts or replaces.
    void set(std::string key, Value value);
    // The value for key, inserted as null when absent.
    Value& operator[](std::string_view key);
    bool erase(std::string_view key);

    // Appends without keeping the order; finishUnsorted() restores it (the last of equal keys wins).
    // Parsers use this pair to build a dictionary in one pass.
    void appendUnsorted(std::string key, Value value);
    void finishUnsorted();
    // Appends a key that sorts after every key present (for parsers that order their fields first).
    void appendSorted(std::string key, Value value);

    bool operator==(const ValueDictionary& other) const;

private:
    friend class ValueDocument;
    // Entries in memory the dictionary does not own (a parsed document's): never freed, and moved out
    // before they would grow.
    ValueDictionary(value_type* borrowed, size_t capacity) noexcept
        : entries_(borrowed), size_(0), capacity_(capacity), borrowed_(true) {}

    iterator lowerBound(std::string_view key);
    const_iterator lowerBound(std::string_view key) const;
    void truncate(size_t size);
    void grow(size_t capacity);
    template <class... Args>
    value_type& emplaceBack(Args&&... args);

    value_type* entries_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool borrowed_ = false;
};

inline Value::Value(Dictionary d) : storage_(std::make_shared<Dictionary>(std::move(d))) {}

template <class... Args>
ValueDictionary::value_type& ValueDictionary::emplaceBack(Args&&... args) {
    if (size_ == capacity_) grow(capacity_ < 2 ? 4 : capacity_ * 2);
    value_type* entry = std::construct_at(entries_ + size_, std::forward<Args>(args)...);
    ++size_;
    return *entry;
}

inline void Value::set(std::string key, Value v) { mutableDictionary().set(std::move(key), std::move(v)); }

inline Value Value::dictionary(std::initializer_list<std::pair<std::string, Value>> entries) {
    return Value(Dictionary(entries));
}

template <>
struct std::hash<Value> {
    size_t operator()(const Value& v) const { return v.hash(); }
};

// Value::Array, which needs Value complete.
#include "Foundation/ValueArray.h"
