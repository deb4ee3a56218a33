/*
 * Collects the objects of a property list in flat tables and writes them as a binary property
 * list. Adding or opening an object returns its index, which containers use to refer to their
 * children. Between open and close a container's child indexes gather in pending_, and close moves
 * them into one run of references_. The first object added becomes the root, so an outer container
 * must be opened before its contents are added. write then emits the header, the objects, their
 * offsets and a trailer.
 */
#include "Foundation/BinaryPropertyListTable.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "Foundation/NSString.h"

namespace {

// Bytes above width are dropped, so the caller must pick a width that holds the value.
void appendBigEndian(std::string& out, uint64_t value, size_t width) {
    for (size_t i = width; i > 0; --i) out += static_cast<char>((value >> (8 * (i - 1))) & 0xFF);
}

// The smallest of 1, 2, 4 or 8 bytes that holds value.
size_t widthFor(uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

void writeInteger(uint64_t value, std::string& out) {
    const size_t width = widthFor(value);
    // The low four bits hold the power of two of the width: 300 needs two bytes and becomes 0x11
    // 0x01 0x2C.
    out += static_cast<char>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
    appendBigEndian(out, value, width);
}

// Lengths up to 14 fit in the marker. A low half of 15 says that an integer object with the length
// follows, so an ASCII string of 20 characters starts 0x5F 0x10 0x14.
void writeMarker(uint8_t type, uint64_t length, std::string& out) {
    if (length < 15) {
        out += static_cast<char>((type << 4) | length);
        return;
    }
    out += static_cast<char>((type << 4) | 0x0F);
    writeInteger(length, out);
}

void writeDouble(uint8_t marker, double d, std::string& out) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    out += static_cast<char>(marker);
    appendBigEndian(out, bits, 8);
}

// Text outside ASCII is stored as UTF-16, and its length counts 16-bit units rather than bytes:
// "é" becomes 0x61 0x00 0xE9.
void writeString(std::string_view text, std::string& out) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
        writeMarker(0x5, text.size(), out);
        out.append(text);
        return;
    }
    const std::u16string units = NSString::toUTF16(text);
    writeMarker(0x6, units.size(), out);
    for (char16_t unit : units) appendBigEndian(out, unit, 2);
}

}  // namespace

// Call this before adding strings: it replaces the string index, so earlier strings would no
// longer be found and would be stored again.
void BinaryPropertyListTable::reserve(size_t objects) {
    objects_.reserve(objects);
    references_.reserve(objects);
    strings_ = FlatIndex(objects / 2);
}

uint64_t BinaryPropertyListTable::addString(std::string_view text) {
    const uint64_t hash = std::hash<std::string_view>()(text);
    // Equal strings share one object. The text is compared as well as the hash, because different
    // strings can have the same hash.
    const uint32_t found = strings_.find(hash, [&](uint32_t index) { return objects_[index].text == text; });
    if (found != FlatIndex::npos) return found;
    const uint64_t index = objects_.size();
    Object object{Kind::String};
    object.text = text;
    objects_.push_back(object);
    strings_.insert(hash, static_cast<uint32_t>(index));
    return index;
}

uint64_t BinaryPropertyListTable::addLeaf(const Value& value) {
    Object object{Kind::Leaf};
    // Only the address is kept, so the value must stay alive and in place until write has run.
    object.value = &value;
    objects_.push_back(object);
    return objects_.size() - 1;
}

uint64_t BinaryPropertyListTable::addUID(uint64_t uid) {
    Object object{Kind::UID};
    object.uid = uid;
    objects_.push_back(object);
    return objects_.size() - 1;
}

uint64_t BinaryPropertyListTable::open(Kind kind) {
    objects_.push_back(Object{kind});
    // Remembers where this container's children begin in pending_, which lets containers nest.
    open_.emplace_back(objects_.size() - 1, pending_.size());
    return objects_.size() - 1;
}

// Closes the innermost open container, so calls must pair with open. If pending_ holds 1, 2, 4, 5
// and the container started at 2, then 4 and 5 move to references_ and the parent's 1 and 2
// remain.
void BinaryPropertyListTable::close() {
    const auto [index, start] = open_.back();
    open_.pop_back();
    Object& container = objects_[index];
    container.first = references_.size();
    container.count = pending_.size() - start;
    references_.insert(references_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
    pending_.resize(start);
}

void BinaryPropertyListTable::writeObject(const Object& object, size_t refSize, std::string& out) const {
    switch (object.kind) {
        case Kind::String: writeString(object.text, out); return;
        case Kind::UID: {
            // Unlike integers, a UID's marker holds the width minus one: 300 becomes 0x81 0x01
            // 0x2C.
            const size_t width = widthFor(object.uid);
            out += static_cast<char>(0x80 | (width - 1));
            appendBigEndian(out, object.uid, width);
            return;
        }
        case Kind::Array:
        case Kind::Dictionary: {
            const bool array = object.kind == Kind::Array;
            // A dictionary's references include both keys and values, so six references make three
            // entries and the marker 0xD3.
            writeMarker(array ? 0xA : 0xD, array ? object.count : object.count / 2, out);
            // The format expects a dictionary's keys first and then its values; the order in which
            // the references were gathered is kept here.
            for (size_t i = object.first; i < object.first + object.count; ++i) {
                appendBigEndian(out, references_[i], refSize);
            }
            return;
        }
        case Kind::Leaf: break;
    }
    const Value& value = *object.value;
    switch (value.type()) {
        case Value::Type::Bool: out += value.boolValue() ? '\x09' : '\x08'; break;
        case Value::Type::Integer:
            if (value.isUnsigned()) {
                // Sixteen bytes with a zero upper half keep a value with its top bit set from
                // being read as negative.
                out += '\x14';
                appendBigEndian(out, 0, 8);
                appendBigEndian(out, value.unsignedValue(), 8);
            } else if (value.integerValue() < 0) {
                // Negative numbers take all eight bytes, as the format reads shorter integers as
                // unsigned.
                out += '\x13';
                appendBigEndian(out, value.unsignedValue(), 8);
            } else {
                writeInteger(value.unsignedValue(), out);
            }
            break;
        case Value::Type::Real: writeDouble(0x23, value.doubleValue(), out); break;
        case Value::Type::Date: writeDouble(0x33, value.asDate()->timeIntervalSinceReferenceDate(), out); break;
        case Value::Type::Data:
            writeMarker(0x4, value.asData()->size(), out);
            out.append(reinterpret_cast<const char*>(value.asData()->data()), value.asData()->size());
            break;
        default: break;
    }
}

std::string BinaryPropertyListTable::write() const {
    // Sized by the highest index, not the count: 256 objects still fit one-byte references, 257
    // need two.
    const size_t refSize = widthFor(objects_.empty() ? 0 : objects_.size() - 1);
    std::string out = "bplist00";
    out.reserve(8 + objects_.size() * 12 + references_.size() * refSize + 32);
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object& object : objects_) {
        offsets.push_back(out.size());
        writeObject(object, refSize, out);
    }
    const uint64_t tableOffset = out.size();
    // Offsets only grow, so the last one decides the width for the whole table.
    const size_t offsetSize = widthFor(offsets.empty() ? 0 : offsets.back());
    for (uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);
    // The trailer is always 32 bytes (6 + 1 + 1 + 3 * 8), since readers find it by counting back
    // from the end.
    out.append(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize);
    appendBigEndian(out, objects_.size(), 8);
    // The root's index, which is why the root has to be the first object.
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}
