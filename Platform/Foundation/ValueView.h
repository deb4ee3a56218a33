#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

// A read-only look at a JSON value, wherever it lies: in a Value, or still in the parser's output for
// a text being read (NSJSONSerialization::enumerateArrayElementViewsWithData_usingBlock_error), where
// reading it costs no allocation at all. Readers that take a ValueView serve both: a Value converts
// to one implicitly.
//
// A view reads exactly as the Value the same text parses into would: integers within 64 signed bits
// are integers, other numbers reals; of equal keys in an object the last one counts; a lookup in
// anything but a dictionary, or of an absent key, gives a null view.
//
// A view never owns what it shows: a view of a Value lives no longer than the Value, and a view
// handed out by an enumeration no longer than the call it was handed to.
class ValueView {
public:
    // A key of an object still in the parser's output and where its value lies: an element's keys
    // gathered once, so that its lookups compare no bytes outside this list.
    struct Field {
        std::string_view key;
        uint32_t value;  // the value's index in the parser's output
    };

    ValueView() noexcept = default;
    ValueView(const Value& value) noexcept : value_(&value) {}  // NOLINT: implicit by design

    Value::Type type() const noexcept {
        if (value_) return value_->type();
        return tape_ ? tapeType() : Value::Type::Null;
    }
    bool isNull() const noexcept { return type() == Value::Type::Null; }
    bool isBool() const noexcept { return type() == Value::Type::Bool; }
    bool isInteger() const noexcept { return type() == Value::Type::Integer; }
    bool isReal() const noexcept { return type() == Value::Type::Real; }
    // Booleans are numbers too, as for Value.
    bool isNumber() const noexcept { return isBool() || isInteger() || isReal(); }
    bool isString() const noexcept { return type() == Value::Type::String; }
    bool isArray() const noexcept { return type() == Value::Type::Array; }
    bool isDictionary() const noexcept { return type() == Value::Type::Dictionary; }

    // The same conversions as Value's.
    int64_t integerValue() const;
    double doubleValue() const;
    bool boolValue() const;
    std::string stringValue() const;

    // The text of a string; nothing for any other kind.
    std::optional<std::string_view> asString() const noexcept {
        if (value_) return valueString();
        if (!tape_ || tapeKind() != kString) return std::nullopt;
        return tapeString(index_);
    }
    // The value under key of a dictionary; a null view for an absent key or anything else.
    ValueView operator[](std::string_view key) const noexcept {
        // An element's gathered keys, the common case of a list's reader, are searched here; the last
        // of equal keys counts, as in a parsed Value.
        if (fields_) {
            for (uint32_t i = fieldCount_; i-- > 0;) {
                if (fields_[i].key == key) return ofTape(tape_, strings_, fields_[i].value);
            }
            return {};
        }
        return lookUp(key);
    }
    // Elements of an array or entries of a dictionary; 0 for anything else.
    size_t count() const noexcept;

    // The elements of an array, in order; none for anything else.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ValueView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ValueView;

        ValueView operator*() const noexcept;
        Iterator& operator++() noexcept;
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const noexcept { return item_ == other.item_ && index_ == other.index_; }

    private:
        friend class ValueView;
        const Value* item_ = nullptr;  // in a Value's array
        const uint64_t* tape_ = nullptr;
        const uint8_t* strings_ = nullptr;
        uint32_t index_ = 0;  // in the parser's output
    };
    struct Elements {
        Iterator first, last;
        Iterator begin() const noexcept { return first; }
        Iterator end() const noexcept { return last; }
        bool empty() const noexcept { return first == last; }
    };
    Elements elements() const noexcept;

    // A Value holding the same (a copy): for what needs a Value of its own, such as a log line.
    Value value() const;

    // For the reader of the parser's output (Foundation/NSJSONSerialization.cpp): the value at `index`
    // of simdjson's tape and string buffer; `fields` (may be null) are the keys of an object there,
    // in document order, gathered by gatherFields.
    static ValueView ofTape(const uint64_t* tape, const uint8_t* strings, uint32_t index,
                            const Field* fields = nullptr, uint32_t fieldCount = 0) noexcept {
        ValueView view;
        view.tape_ = tape;
        view.strings_ = strings;
        view.index_ = index;
        view.fields_ = fields;
        view.fieldCount_ = fieldCount;
        return view;
    }
    // Appends the keys of this view's object (one in the parser's output) to `out` (a container of
    // Field), in document order; nothing for anything else.
    template <class Out>
    void gatherFields(Out& out) const;
    // This object's view with its keys gathered (by gatherFields, into memory that outlives the view).
    ValueView withFields(const Field* fields, uint32_t fieldCount) const noexcept {
        ValueView view = *this;
        view.fields_ = fields;
        view.fieldCount_ = fieldCount;
        return view;
    }

private:
    // The kinds of simdjson's tape words (their top byte).
    static constexpr uint8_t kArray = '[', kObject = '{', kString = '"', kInt64 = 'l', kUint64 = 'u', kDouble = 'd',
                             kTrue = 't', kFalse = 'f', kNull = 'n';
    static constexpr uint64_t kPayload = 0x00FFFFFFFFFFFFFF;

    uint8_t tapeKind() const noexcept { return static_cast<uint8_t>(tape_[index_] >> 56); }
    std::string_view tapeString(uint32_t index) const noexcept {
        const uint8_t* at = strings_ + (tape_[index] & kPayload);
        uint32_t length;
        std::memcpy(&length, at, sizeof length);
        return {reinterpret_cast<const char*>(at + sizeof length), length};
    }
    // The index after the value at `index` (containers: after their closing word).
    uint32_t after(uint32_t index) const noexcept {
        switch (static_cast<uint8_t>(tape_[index] >> 56)) {
            case kArray:
            case kObject: return static_cast<uint32_t>(tape_[index]);
            case kInt64:
            case kUint64:
            case kDouble: return index + 2;
            default: return index + 1;
        }
    }
    // The scalar at this view as a Value (strings included).
    Value tapeScalar() const;
    Value::Type tapeType() const noexcept;
    std::optional<std::string_view> valueString() const noexcept;
    ValueView lookUp(std::string_view key) const noexcept;

    const Value* value_ = nullptr;  // a Value's view, or
    const uint64_t* tape_ = nullptr;  // the parser's output
    const uint8_t* strings_ = nullptr;
    const Field* fields_ = nullptr;  // gathered keys of an object there, when known
    uint32_t index_ = 0;
    uint32_t fieldCount_ = 0;
};

template <class Out>
void ValueView::gatherFields(Out& out) const {
    if (value_ || !tape_ || tapeKind() != kObject) return;
    // The object's words: a key, then its value, up to the closing word just before `end`.
    const uint32_t end = static_cast<uint32_t>(tape_[index_]) - 1;
    for (uint32_t at = index_ + 1; at < end;) {
        const std::string_view key = tapeString(at);
        out.push_back(Field{key, at + 1});
        at = after(at + 1);
    }
}
