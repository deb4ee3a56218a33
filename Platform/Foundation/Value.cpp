/*
 * Implements copying, lookup, conversion, comparison and text output for a variant value and for
 * the sorted-array dictionary it can hold. Dictionary lookups are binary searches, so entries are
 * either inserted at their sorted position or appended in bulk and then put in order by
 * finishUnsorted. Reads go through asString, asArray and asDictionary, which hide whether text and
 * containers are owned or lie in a parsed document, while the mutable accessors first detach
 * shared or document storage. Conversions switch on type() and hand strings to the parsing
 * helpers. description() runs a recursive writer that falls back on stringValue for plain scalars.
 */
#include "Foundation/Value.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "Foundation/NSObject.h"

// ---------------------------------------------------------------------------------------------
// ValueDictionary

namespace {
// Compares against a string_view, so a lookup builds no temporary std::string.
bool keyLess(const ValueDictionary::value_type& entry, std::string_view key) { return entry.first < key; }
}  // namespace

// Entries may come in any order and repeat a key: {b:1, a:2, b:3} ends as a:2, b:3.
ValueDictionary::ValueDictionary(std::initializer_list<value_type> entries) {
    reserve(entries.size());
    for (const auto& entry : entries) appendUnsorted(entry.first, entry.second);
    finishUnsorted();
}

// The source is already sorted, so plain appends keep the order. The copy owns its memory even
// when the source's entries are borrowed.
ValueDictionary::ValueDictionary(const ValueDictionary& other) {
    reserve(other.size_);
    for (const auto& entry : other) emplaceBack(entry);
}

// The borrowed flag must travel with the pointer, or the new owner would free memory that belongs
// to a document. The source is left empty and usable.
ValueDictionary::ValueDictionary(ValueDictionary&& other) noexcept
    : entries_(std::exchange(other.entries_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      borrowed_(std::exchange(other.borrowed_, false)) {}

ValueDictionary& ValueDictionary::operator=(const ValueDictionary& other) {
    // The copy is finished before the old entries are destroyed, so an exception while copying
    // leaves this dictionary as it was.
    if (this != &other) *this = ValueDictionary(other);
    return *this;
}

ValueDictionary& ValueDictionary::operator=(ValueDictionary&& other) noexcept {
    if (this == &other) return *this;
    truncate(0);
    // Borrowed entries have had their destructors run by truncate, but their memory block belongs
    // to the document and must not be freed here.
    if (!borrowed_) ::operator delete(entries_);
    entries_ = std::exchange(other.entries_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    borrowed_ = std::exchange(other.borrowed_, false);
    return *this;
}

ValueDictionary::~ValueDictionary() {
    truncate(0);
    if (!borrowed_) ::operator delete(entries_);
}

// Destroys entries from the back and keeps the capacity. A size at or above the current one does
// nothing, so this cannot extend the dictionary.
void ValueDictionary::truncate(size_t size) {
    while (size_ > size) std::destroy_at(&entries_[--size_]);
}

// Moves the entries into a new owned block; capacity must be at least size_. This is also how a
// borrowed dictionary comes to own its memory, hence the cleared flag at the end.
void ValueDictionary::grow(size_t capacity) {
    auto* moved = static_cast<value_type*>(::operator new(capacity * sizeof(value_type)));
    std::uninitialized_move(entries_, entries_ + size_, moved);
    // Saved first because truncate(0), which destroys the moved-from entries, also resets size_ to
    // zero.
    const size_t size = size_;
    truncate(0);
    if (!borrowed_) ::operator delete(entries_);
    entries_ = moved;
    size_ = size;
    capacity_ = capacity;
    borrowed_ = false;
}

void ValueDictionary::reserve(size_t n) {
    if (n > capacity_) grow(n);
}

// Gives the first entry whose key is not less than key, which is also where a missing key belongs.
// Relies on sorted entries, so it must not be used between appendUnsorted and finishUnsorted.
ValueDictionary::iterator ValueDictionary::lowerBound(std::string_view key) {
    return std::lower_bound(begin(), end(), key, keyLess);
}

ValueDictionary::const_iterator ValueDictionary::lowerBound(std::string_view key) const {
    return std::lower_bound(begin(), end(), key, keyLess);
}

ValueDictionary::const_iterator ValueDictionary::find(std::string_view key) const {
    auto it = lowerBound(key);
    // The lower bound may be the next larger key, so equality has to be checked as well.
    return (it != end() && it->first == key) ? it : end();
}

ValueDictionary::iterator ValueDictionary::find(std::string_view key) {
    auto it = lowerBound(key);
    return (it != end() && it->first == key) ? it : end();
}

// The pointer goes straight into the entry array, so an insertion or erasure can make it stale or
// leave it on another entry.
const Value* ValueDictionary::get(std::string_view key) const {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
}

void ValueDictionary::set(std::string key, Value value) {
    auto it = lowerBound(key);
    if (it != end() && it->first == key) {
        it->second = std::move(value);
        return;
    }
    // Kept as an index, because emplaceBack may reallocate and invalidate the iterator.
    const auto at = it - begin();
    emplaceBack(std::move(key), std::move(value));
    // Rotates the new last entry into place. With keys a, c, d and new key b, at is 1: a c d b
    // becomes a b c d.
    std::rotate(begin() + at, end() - 1, end());
}

Value& ValueDictionary::operator[](std::string_view key) {
    auto it = lowerBound(key);
    if (it != end() && it->first == key) return it->second;
    const auto at = it - begin();
    emplaceBack(std::string(key), Value());
    std::rotate(begin() + at, end() - 1, end());
    // Looked up again from begin() since the entries may have moved to a new block.
    return begin()[at].second;
}

bool ValueDictionary::erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return false;
    // Shifts the later entries down by one, which keeps the order; the moved-from last slot is
    // then destroyed by truncate.
    std::move(it + 1, end(), it);
    truncate(size_ - 1);
    return true;
}

// Duplicates are accepted here, and lookups are unreliable until finishUnsorted has run.
void ValueDictionary::appendUnsorted(std::string key, Value value) { emplaceBack(std::move(key), std::move(value)); }

void ValueDictionary::appendSorted(std::string key, Value value) {
    // The comparison is strict, so an equal key breaks the precondition too. With NDEBUG defined
    // nothing checks it, and a wrong order would make the binary searches miss keys.
    assert(empty() || end()[-1].first < key);
    emplaceBack(std::move(key), std::move(value));
}

void ValueDictionary::finishUnsorted() {
    if (size_ < 2) return;
    // Stable, so that among equal keys the one appended last stays last; then keep only that one.
    // The small dictionaries of feeds are sorted in place, without the buffer stable_sort allocates.
    const auto less = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    if (size_ <= 24) {
        for (size_t i = 1; i < size_; ++i) {
            // An entry not less than its predecessor is already in place, so input that arrives
            // sorted costs one comparison per entry and no moves.
            if (!less(entries_[i], entries_[i - 1])) continue;
            value_type moving = std::move(entries_[i]);
            size_t j = i;
            // Shifts larger keys right and stops at an equal one, which is what makes this
            // insertion sort stable.
            for (; j > 0 && less(moving, entries_[j - 1]); --j) entries_[j] = std::move(entries_[j - 1]);
            entries_[j] = std::move(moving);
        }
    } else {
        std::stable_sort(begin(), end(), less);
    }
    size_t out = 0;
    for (size_t i = 0; i < size_; ++i) {
        // Skips an entry when its successor has the same key, so the last of a run survives. For
        // a1 a2 b, a1 is skipped, a2 goes to slot 0 and b to slot 1.
        if (i + 1 < size_ && entries_[i + 1].first == entries_[i].first) continue;
        // Without the test an entry that stays in place would be move-assigned to itself, which
        // may lose its contents.
        if (out != i) entries_[out] = std::move(entries_[i]);
        ++out;
    }
    truncate(out);
}

bool ValueDictionary::operator==(const ValueDictionary& other) const {
    // Both sides are sorted with unique keys, so comparing position by position is enough; the
    // order of insertion has no influence.
    return std::equal(begin(), end(), other.begin(), other.end());
}

// ---------------------------------------------------------------------------------------------
// Value

namespace {

// A fixed set of characters, so parsing does not depend on the C locale as std::isspace would.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The longest prefix of s (after leading whitespace) that reads as a decimal number:
// sign, digits, and when allowFraction a fraction and an exponent.
std::string_view numericPrefix(std::string_view s, bool allowFraction) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t digitsStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    bool anyDigits = i > digitsStart;
    if (allowFraction) {
        if (i < s.size() && s[i] == '.') {
            size_t j = i + 1;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            // A point counts when a digit stands on at least one side: "5." and ".5" are numbers,
            // a lone "." is not.
            if (j > i + 1 || anyDigits) {
                anyDigits = anyDigits || j > i + 1;
                i = j;
            }
        }
        if (anyDigits && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            size_t j = i + 1;
            if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
            const size_t expStart = j;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            // The exponent is taken only if it has digits; "1.5e+" therefore yields "1.5".
            if (j > expStart) i = j;
        }
    }
    if (!anyDigits) return {};
    return s.substr(start, i - start);
}

int64_t stringIntegerValue(std::string_view s) {
    // The prefix keeps its sign but has no leading whitespace: "  -42px" gives "-42".
    std::string_view digits = numericPrefix(s, false);
    if (digits.empty()) return 0;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    int64_t result = 0;
    for (char c : digits) {
        const int d = c - '0';
        // Saturate like the platform does instead of wrapping.
        if (negative) {
            // Tested before the multiplication, since signed overflow is undefined. Negative
            // numbers accumulate downwards so that the minimum, whose magnitude has no positive
            // int64_t, can be reached digit by digit.
            if (result < (std::numeric_limits<int64_t>::min() + d) / 10) return std::numeric_limits<int64_t>::min();
            result = result * 10 - d;
        } else {
            if (result > (std::numeric_limits<int64_t>::max() - d) / 10) return std::numeric_limits<int64_t>::max();
            result = result * 10 + d;
        }
    }
    return result;
}

double stringDoubleValue(std::string_view s) {
    std::string_view number = numericPrefix(s, true);
    if (number.empty()) return 0;
    // std::from_chars accepts a leading minus but not a plus.
    if (number.front() == '+') number.remove_prefix(1);
    double result = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), result);
    if (ec == std::errc::result_out_of_range) {
        const bool negative = number.front() == '-';
        // Underflow reads as zero, overflow as infinity, as strtod would answer.
        const auto exponentAt = number.find_first_of("eE");
        const bool hugeExponent = exponentAt != std::string_view::npos && number[exponentAt + 1] != '-';
        result = hugeExponent ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) result = -result;
    }
    (void)ptr;
    return result;
}

bool stringBoolValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i < s.size() && (s[i] == 'Y' || s[i] == 'y' || s[i] == 'T' || s[i] == 't')) return true;
    // After an optional sign, zeros are skipped and the next character decides: "-007" is true,
    // while "0.5" is false because the point ends the scan.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buffer[64];
    // Writes the shortest text that reads back as the same double, such as "0.1", without using
    // the locale. 64 bytes are ample for that form.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    (void)ec;
    return std::string(buffer, end);
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Shifts the count so that years begin on 1 March, which puts the leap day at the end of a
    // year. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1
    // January and, after the final year step, 1970.
    z += 719468;
    // Division truncates toward zero, so negative values are biased first to get the floor.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began in the previous calendar
    // year.
    if (m <= 2) ++y;
}

std::string formatDate(NSDate date) {
    // Rounded down rather than toward zero, so half a second before 1970 shows as 23:59:59 of the
    // previous day.
    const double seconds = std::floor(date.timeIntervalSince1970());
    // Non-finite or huge dates are printed as a plain number of seconds since the reference date;
    // the casts and the calendar arithmetic below need a bounded value.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return formatDouble(date.timeIntervalSinceReferenceDate());
    const auto total = static_cast<int64_t>(seconds);
    int64_t days = total / 86400;
    int64_t rest = total % 86400;
    // The remainder takes the sign of the total. For -1 second, days is 0 and rest is -1,
    // corrected to day -1 and 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02lld:%02lld:%02lld +0000", static_cast<long long>(year),
                  month, day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buffer;
}

bool needsQuotes(std::string_view s) {
    if (s.empty()) return true;
    // Unsigned char matters twice: std::isalnum is undefined for negative values, and bytes from
    // 0x80 up must compare as such so that UTF-8 text stays unquoted.
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '/' || c == '$' || c == ':' || c >= 0x80)) return true;
    }
    return false;
}

std::string quotedIfNeeded(std::string_view s) {
    if (!needsQuotes(s)) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

void describe(const Value& v, std::string& out, int indent);

void newlineIndent(std::string& out, int indent) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * 4, ' ');
}

// Appends to out and recurses with a deeper indent. The caller has already placed the cursor, so a
// nested container opens on the line of its key. Empty containers come out as "()" and "{}".
void describe(const Value& v, std::string& out, int indent) {
    switch (v.type()) {
        case Value::Type::Array: {
            const auto& items = *v.asArray();
            out += '(';
            for (size_t i = 0; i < items.size(); ++i) {
                newlineIndent(out, indent + 1);
                describe(items[i], out, indent + 1);
                if (i + 1 < items.size()) out += ',';
            }
            if (!items.empty()) newlineIndent(out, indent);
            out += ')';
            break;
        }
        case Value::Type::Dictionary: {
            out += '{';
            for (const auto& [key, value] : *v.asDictionary()) {
                newlineIndent(out, indent + 1);
                out += quotedIfNeeded(key);
                out += " = ";
                describe(value, out, indent + 1);
                out += ';';
            }
            if (v.count() > 0) newlineIndent(out, indent);
            out += '}';
            break;
        }
        case Value::Type::Data: {
            static const char hex[] = "0123456789abcdef";
            out += '<';
            size_t i = 0;
            for (uint8_t b : *v.asData()) {
                // Bytes are grouped in fours: 01 02 03 04 05 is written as <01020304 05>.
                if (i > 0 && i % 4 == 0) out += ' ';
                out += hex[b >> 4];
                out += hex[b & 15];
                ++i;
            }
            out += '>';
            break;
        }
        case Value::Type::String: out += quotedIfNeeded(*v.asString()); break;
        case Value::Type::Null: out += "<null>"; break;
        case Value::Type::Object: out += v.asObject()->description(); break;
        default: out += v.stringValue(); break;
    }
}

}  // namespace

// Copies the bytes, so the caller's buffer need not outlive the call.
Value Value::data(const void* bytes, size_t length) {
    const auto* begin = static_cast<const uint8_t*>(bytes);
    return Value(Data(begin, begin + length));
}

// Looks in both places an array can live, owned or in a document. The pointer is borrowed from
// this value and holds nothing alive itself.
const Value::Array* Value::asArray() const {
    if (auto p = std::get_if<std::shared_ptr<Array>>(&storage_)) return p->get();
    if (auto p = std::get_if<DocumentArray>(&storage_)) return p->items();
    return nullptr;
}

const Value::Dictionary* Value::asDictionary() const {
    if (auto p = std::get_if<std::shared_ptr<Dictionary>>(&storage_)) return p->get();
    if (auto p = std::get_if<DocumentDictionary>(&storage_)) return p->items();
    return nullptr;
}

const Value::Data* Value::asData() const {
    auto p = std::get_if<std::shared_ptr<Data>>(&storage_);
    return p ? p->get() : nullptr;
}

std::shared_ptr<NSObject> Value::asObject() const {
    auto p = std::get_if<std::shared_ptr<NSObject>>(&storage_);
    return p ? *p : nullptr;
}

int64_t Value::integerValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(storage_) ? 1 : 0;
        case Type::Integer:
            return isUnsigned() ? static_cast<int64_t>(std::get<uint64_t>(storage_)) : std::get<int64_t>(storage_);
        case Type::Real: {
            const double d = std::get<double>(storage_);
            if (std::isnan(d)) return 0;
            // The bounds are plus and minus 2^63. Casting a double outside the int64_t range is
            // undefined, so such values saturate; the rest truncate toward zero, -2.7 giving -2.
            if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
            if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
            return static_cast<int64_t>(d);
        }
        case Type::String: return stringIntegerValue(*asString());
        default: return 0;
    }
}

uint64_t Value::unsignedValue() const {
    // Negative values wrap: -1 becomes 18446744073709551615.
    return isUnsigned() ? std::get<uint64_t>(storage_) : static_cast<uint64_t>(integerValue());
}

double Value::doubleValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(storage_) ? 1.0 : 0.0;
        case Type::Integer:
            return isUnsigned() ? static_cast<double>(std::get<uint64_t>(storage_))
                                : static_cast<double>(std::get<int64_t>(storage_));
        case Type::Real: return std::get<double>(storage_);
        case Type::String: return stringDoubleValue(*asString());
        // Dates convert here, though integerValue gives 0 and boolValue false for them.
        case Type::Date: return std::get<NSDate>(storage_).timeIntervalSinceReferenceDate();
        default: return 0;
    }
}

bool Value::boolValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(storage_);
        // The unsigned alternative is chosen for values above INT64_MAX, so it cannot be zero.
        case Type::Integer: return isUnsigned() || std::get<int64_t>(storage_) != 0;
        case Type::Real: return std::get<double>(storage_) != 0.0;
        case Type::String: return stringBoolValue(*asString());
        default: return false;
    }
}

std::string Value::stringValue() const {
    switch (type()) {
        case Type::Bool: return std::get<bool>(storage_) ? "1" : "0";
        case Type::Integer:
            return isUnsigned() ? std::to_string(std::get<uint64_t>(storage_)) : std::to_string(std::get<int64_t>(storage_));
        case Type::Real: return formatDouble(std::get<double>(storage_));
        case Type::String: return std::string(*asString());
        case Type::Date: return formatDate(std::get<NSDate>(storage_));
        default: return {};
    }
}

// Returns a reference to the stored element or to the shared null value, so chained lookups
// through missing keys work without checks. Changing the container can invalidate it.
const Value& Value::operator[](std::string_view key) const {
    if (const Dictionary* d = asDictionary()) {
        if (const Value* v = d->get(key)) return *v;
    }
    return null();
}

const Value& Value::at(size_t index) const {
    if (const Array* a = asArray(); a && index < a->size()) return (*a)[index];
    return null();
}

size_t Value::count() const {
    if (const Array* a = asArray()) return a->size();
    if (const Dictionary* d = asDictionary()) return d->size();
    return 0;
}

// Copy on write: the array is detached before it is handed out. Write through the reference before
// copying this value again, as a later copy shares the same array. Other types make std::get throw
// std::bad_variant_access.
Value::Array& Value::mutableArray() {
    if (isNull()) storage_ = std::make_shared<Array>();
    // A document's containers are never changed: the value gets a copy of its own.
    if (auto document = std::get_if<DocumentArray>(&storage_)) storage_ = std::make_shared<Array>(*document->items());
    auto& p = std::get<std::shared_ptr<Array>>(storage_);
    if (p.use_count() > 1) p = std::make_shared<Array>(*p);
    return *p;
}

Value::Dictionary& Value::mutableDictionary() {
    if (isNull()) storage_ = std::make_shared<Dictionary>();
    if (auto document = std::get_if<DocumentDictionary>(&storage_)) {
        // The copy is complete before the assignment drops this value's reference to the document.
        // Nested document containers and strings copied with it take their own hold on that
        // document.
        storage_ = std::make_shared<Dictionary>(*document->items());
    }
    auto& p = std::get<std::shared_ptr<Dictionary>>(storage_);
    if (p.use_count() > 1) p = std::make_shared<Dictionary>(*p);
    return *p;
}

Value::Data& Value::mutableData() {
    if (isNull()) storage_ = std::make_shared<Data>();
    // Unlike arrays and dictionaries, data has no in-document form, so sharing is the one case to
    // detach from.
    auto& p = std::get<std::shared_ptr<Data>>(storage_);
    if (p.use_count() > 1) p = std::make_shared<Data>(*p);
    return *p;
}

bool Value::operator==(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        if (!isReal() && !other.isReal()) {
            // The isUnsigned comparison is needed because integerValue narrows: UINT64_MAX would
            // otherwise equal -1. Booleans take this path as 1 or 0, so true equals 1.
            return isUnsigned() == other.isUnsigned() && integerValue() == other.integerValue();
        }
        return doubleValue() == other.doubleValue();
    }
    if (type() != other.type()) {
        // An object may stand for a value of another type, so its isEqual decides, whichever side
        // it is on.
        if (isObject()) return asObject()->isEqual(other);
        if (other.isObject()) return other.asObject()->isEqual(*this);
        return false;
    }
    switch (type()) {
        case Type::Null: return true;
        case Type::String: return *asString() == *other.asString();
        case Type::Date: return std::get<NSDate>(storage_) == std::get<NSDate>(other.storage_);
        case Type::Data: return *asData() == *other.asData();
        case Type::Array: return asArray() == other.asArray() || *asArray() == *other.asArray();
        // Two values sharing one dictionary are equal without a walk, even if it contains a NaN,
        // which would make separate copies unequal.
        case Type::Dictionary: return asDictionary() == other.asDictionary() || *asDictionary() == *other.asDictionary();
        case Type::Object: {
            auto mine = asObject();
            auto theirs = other.asObject();
            return mine == theirs || mine->isEqual(other);
        }
        default: return false;
    }
}

size_t Value::hash() const {
    switch (type()) {
        case Type::Bool:
        case Type::Integer:
            // Above INT64_MAX only reals can be equal, and those hash as doubles.
            if (isUnsigned()) return std::hash<double>()(doubleValue());
            return std::hash<int64_t>()(integerValue());
        case Type::Real: {
            const double d = std::get<double>(storage_);
            // Equal numbers hash alike whatever their representation.
            if (d == std::floor(d) && std::fabs(d) < 9.2e18) return std::hash<int64_t>()(static_cast<int64_t>(d));
            return std::hash<double>()(d);
        }
        // Hashing the view gives owned strings and document strings with the same text the same
        // hash.
        case Type::String: return std::hash<std::string_view>()(*asString());
        case Type::Date: return std::hash<double>()(std::get<NSDate>(storage_).timeIntervalSinceReferenceDate());
        // Size alone is a cheap hash that equal contents must share; data of equal length collides
        // and is told apart by operator==. Collections use their count in the same way.
        case Type::Data: return asData()->size();
        case Type::Array:
        case Type::Dictionary: return count();
        case Type::Object: return asObject()->hash();
        default: return 0;
    }
}

std::string Value::description() const {
    std::string out;
    describe(*this, out, 0);
    return out;
}

const Value& Value::null() {
    // Allocated once and never destroyed, so references returned by the lookups stay valid even
    // during static destruction at exit.
    static const auto& nullValue = *new Value();
    return nullValue;
}
