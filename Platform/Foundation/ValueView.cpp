/*
 * Reads a value through one interface from two sources: an existing Value, or a position on a tape
 * of 64-bit words. Each accessor tries value_ first, then the tape, and a view with neither reads
 * as null. Scalars on the tape become a temporary Value so that conversions follow Value's own
 * rules. Containers are walked in place by lookUp and elements, while value() copies a whole
 * subtree into Values.
 */
#include "Foundation/ValueView.h"

#include <bit>

Value::Type ValueView::tapeType() const noexcept {
    switch (tapeKind()) {
        case kArray: return Value::Type::Array;
        case kObject: return Value::Type::Dictionary;
        case kString: return Value::Type::String;
        case kInt64: return Value::Type::Integer;
        // The reader keeps only integers within 64 signed bits as integers: larger ones are reals.
        case kUint64:
        case kDouble: return Value::Type::Real;
        case kTrue:
        case kFalse: return Value::Type::Bool;
        default: return Value::Type::Null;
    }
}

// Must agree with tapeType on each kind: kUint64 is a real in both. Containers come out as null
// here.
Value ValueView::tapeScalar() const {
    if (!tape_) return Value();
    switch (tapeKind()) {
        case kString: return Value(tapeString(index_));
        case kInt64: return Value(static_cast<int64_t>(tape_[index_ + 1]));
        // Converted by value, whereas the double below is stored as its bit pattern and only
        // reinterpreted.
        case kUint64: return Value(static_cast<double>(tape_[index_ + 1]));
        case kDouble: return Value(std::bit_cast<double>(tape_[index_ + 1]));
        case kTrue: return Value(true);
        case kFalse: return Value(false);
        default: return Value();
    }
}

int64_t ValueView::integerValue() const { return value_ ? value_->integerValue() : tapeScalar().integerValue(); }

double ValueView::doubleValue() const { return value_ ? value_->doubleValue() : tapeScalar().doubleValue(); }

bool ValueView::boolValue() const {
    if (value_) return value_->boolValue();
    // Flags are the common case: answered without making a Value.
    if (tape_ && tapeKind() == kTrue) return true;
    if (tape_ && tapeKind() == kFalse) return false;
    return tapeScalar().boolValue();
}

std::string ValueView::stringValue() const { return value_ ? value_->stringValue() : tapeScalar().stringValue(); }

// Only for a view onto a Value: value_ is dereferenced without a check.
std::optional<std::string_view> ValueView::valueString() const noexcept {
    return value_->asString();
}

ValueView ValueView::lookUp(std::string_view key) const noexcept {
    if (value_) return ValueView((*value_)[key]);
    if (!tape_ || tapeKind() != kObject) return {};
    // The last of equal keys counts, as in a parsed Value.
    const uint32_t end = static_cast<uint32_t>(tape_[index_]) - 1;
    // 0 can mean "no match" because a value's index is at least index_ + 2.
    uint32_t found = 0;
    for (uint32_t at = index_ + 1; at < end;) {
        if (tapeString(at) == key) found = at + 1;
        at = after(at + 1);
    }
    return found ? ofTape(tape_, strings_, found) : ValueView();
}

// Cheap for an array, but an object on the tape is built as a full dictionary to merge equal keys:
// {"a": 1, "a": 2} counts as 1.
size_t ValueView::count() const noexcept {
    if (value_) return value_->count();
    if (!tape_) return 0;
    const uint8_t kind = tapeKind();
    if (kind != kArray && kind != kObject) return 0;
    if (kind == kArray) {
        // The tape counts up to 0xFFFFFF elements; beyond, count them.
        const size_t counted = (tape_[index_] >> 32) & 0xFFFFFF;
        if (counted < 0xFFFFFF) return counted;
        size_t n = 0;
        for (Iterator it = elements().begin(), end = elements().end(); it != end; ++it) ++n;
        return n;
    }
    // A dictionary's entries: its distinct keys.
    return value().count();
}

ValueView ValueView::Iterator::operator*() const noexcept {
    if (item_) return ValueView(*item_);
    return ofTape(tape_, strings_, index_);
}

ValueView::Iterator& ValueView::Iterator::operator++() noexcept {
    if (item_) {
        ++item_;
    } else {
        ValueView here = ofTape(tape_, strings_, index_);
        // Steps over the whole element, nested contents included, so the next index is a sibling.
        index_ = here.after(index_);
    }
    return *this;
}

ValueView::Elements ValueView::elements() const noexcept {
    Elements range;
    if (value_) {
        // An empty array leaves both ends at their defaults, since a null item_ would mark an
        // iterator as a tape one.
        if (const Value::Array* items = value_->asArray(); items && !items->empty()) {
            range.first.item_ = items->data();
            range.last.item_ = items->data() + items->size();
        }
        return range;
    }
    if (!tape_ || tapeKind() != kArray) return range;
    range.first.tape_ = range.last.tape_ = tape_;
    range.first.strings_ = range.last.strings_ = strings_;
    range.first.index_ = index_ + 1;
    // An empty array at index 5 holds 7 in its low bits, so both ends are 6.
    range.last.index_ = static_cast<uint32_t>(tape_[index_]) - 1;
    return range;
}

// Recurses once per nesting level, and the result no longer depends on the tape.
Value ValueView::value() const {
    if (value_) return *value_;
    if (!tape_) return Value();
    switch (tapeKind()) {
        case kArray: {
            Value::Array items;
            for (ValueView item : elements()) items.push_back(item.value());
            return Value(std::move(items));
        }
        case kObject: {
            Value::Dictionary entries;
            const uint32_t end = static_cast<uint32_t>(tape_[index_]) - 1;
            for (uint32_t at = index_ + 1; at < end;) {
                // Set in document order, so that the last of equal keys stays.
                entries.set(std::string(tapeString(at)), ofTape(tape_, strings_, at + 1).value());
                at = after(at + 1);
            }
            return Value(std::move(entries));
        }
        default: return tapeScalar();
    }
}
