#include "Foundation/NSPropertyListSerialization.h"

#include <plist/plist.h>
#include <simdjson.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Foundation/NSData.h"

namespace {

constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
constexpr const char* kUIDKey = "CF$UID";

void report(NSError* error, int64_t code, std::string debugDescription) {
    if (!error) return;
    const char* description = code == NSPropertyListSerialization::kReadCorruptError
                                  ? "The data couldn\u2019t be read because it isn\u2019t in the correct format."
                                  : "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
    *error = NSError::errorWithDomain(kCocoaErrorDomain, code,
                                      Value::dictionary({{NSError::NSLocalizedDescriptionKey, description},
                                                         {"NSDebugDescription", std::move(debugDescription)}}));
}

struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---------------------------------------------------------------------------------------------
// Checks made before the bytes reach libplist, which trusts its input more than hostile files deserve.

constexpr uint64_t kMaxExpandedNodes = 4'000'000;

uint64_t readBigEndian(const uint8_t* p, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

// A binary property list: the trailer, the offset table and every object reachable from the top must
// lie inside the bytes; references must be in range and acyclic; dictionary keys must be strings; and
// the tree that shared references expand into must stay within a sane depth and size.
class BinaryChecker {
public:
    BinaryChecker(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    std::string check() {
        if (size_ < 8 + 1 + 32) return "Binary property list too short.";
        if (std::memcmp(bytes_, "bplist00", 8) != 0) return "Unknown binary property list version.";
        const uint8_t* trailer = bytes_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = readBigEndian(trailer + 8, 8);
        const uint64_t top = readBigEndian(trailer + 16, 8);
        offsetTable_ = readBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return "Bad integer sizes in trailer.";
        if (objectCount_ == 0 || top >= objectCount_) return "Bad object count in trailer.";
        const uint64_t tableEnd = size_ - 32;
        if (offsetTable_ < 9 || offsetTable_ > tableEnd) return "Offset table out of range.";
        if (objectCount_ > (tableEnd - offsetTable_) / offsetSize_) return "Offset table out of range.";

        // Depth-first walk from the top with an explicit stack: state 1 = on the path, 2 = done.
        state_.assign(objectCount_, 0);
        expanded_.assign(objectCount_, 0);
        depth_.assign(objectCount_, 0);
        struct Frame {
            uint64_t object;
            std::vector<uint64_t> children;
            size_t next = 0;
        };
        std::vector<Frame> stack;
        auto enter = [&](uint64_t object) -> std::string {
            Frame frame{object, {}, 0};
            if (auto failure = objectChildren(object, frame.children); !failure.empty()) return failure;
            state_[object] = 1;
            stack.push_back(std::move(frame));
            if (stack.size() > static_cast<size_t>(NSPropertyListSerialization::kMaxDepth)) return "Nesting too deep.";
            return {};
        };
        if (auto failure = enter(top); !failure.empty()) return failure;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.children.size()) {
                const uint64_t child = frame.children[frame.next++];
                if (state_[child] == 1) return "Reference cycle.";
                if (state_[child] == 0) {
                    if (auto failure = enter(child); !failure.empty()) return failure;
                }
                continue;
            }
            uint64_t total = 1;
            uint32_t deepest = 0;
            for (uint64_t child : frame.children) {
                total += expanded_[child];
                if (total > kMaxExpandedNodes) return "Property list expands to too many objects.";
                deepest = std::max(deepest, depth_[child]);
            }
            expanded_[frame.object] = total;
            depth_[frame.object] = deepest + 1;
            if (depth_[frame.object] > static_cast<uint32_t>(NSPropertyListSerialization::kMaxDepth)) {
                return "Nesting too deep.";
            }
            state_[frame.object] = 2;
            stack.pop_back();
        }
        return {};
    }

private:
    // The length of an object whose marker sits at p (low nibble, or an integer object after it);
    // `at` is moved past the length.
    bool readLength(uint8_t marker, uint64_t& at, uint64_t& length) const {
        length = marker & 0x0F;
        if (length != 0x0F) return true;
        if (at >= offsetTable_) return false;
        const uint8_t intMarker = bytes_[at++];
        if ((intMarker & 0xF0) != 0x10) return false;
        const size_t width = size_t{1} << (intMarker & 0x0F);
        if (width > 8 || at + width > offsetTable_) return false;
        length = readBigEndian(bytes_ + at, width);
        at += width;
        return true;
    }

    bool within(uint64_t at, uint64_t length) const { return at <= offsetTable_ && length <= offsetTable_ - at; }

    // A dictionary key: a string without NUL characters (libplist aborts on keys holding one).
    bool isKeyObject(uint64_t object) const {
        const uint64_t offset = readBigEndian(bytes_ + offsetTable_ + object * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= offsetTable_) return false;
        const uint8_t marker = bytes_[offset];
        const uint8_t type = marker >> 4;
        if (type != 0x5 && type != 0x6) return false;
        uint64_t at = offset + 1;
        uint64_t length = 0;
        const uint64_t width = type == 0x6 ? 2 : 1;
        if (!readLength(marker, at, length) || length > offsetTable_ || !within(at, length * width)) return false;
        for (uint64_t i = 0; i < length; ++i) {
            const uint8_t* unit = bytes_ + at + i * width;
            if (unit[0] == 0 && (width == 1 || unit[1] == 0)) return false;
        }
        return true;
    }

    std::string objectChildren(uint64_t object, std::vector<uint64_t>& children) const {
        const uint64_t offset = readBigEndian(bytes_ + offsetTable_ + object * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= offsetTable_) return "Object offset out of range.";
        uint64_t at = offset + 1;
        const uint8_t marker = bytes_[offset];
        const uint8_t low = marker & 0x0F;
        uint64_t length = 0;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x00 || marker == 0x08 || marker == 0x09 || marker == 0x0F) return {};
                return "Unknown object type.";
            case 0x1:
                if (low > 4 || !within(at, uint64_t{1} << low)) return "Integer out of range.";
                return {};
            case 0x2:
                if ((low != 2 && low != 3) || !within(at, uint64_t{1} << low)) return "Real out of range.";
                return {};
            case 0x3:
                if (marker != 0x33 || !within(at, 8)) return "Date out of range.";
                return {};
            case 0x4:
                if (!readLength(marker, at, length) || !within(at, length)) return "Data out of range.";
                return {};
            case 0x5:
                if (!readLength(marker, at, length) || !within(at, length)) return "String out of range.";
                // libplist mishandles keys that are not 7-bit, and the format promises ASCII here.
                for (uint64_t i = 0; i < length; ++i) {
                    if (bytes_[at + i] & 0x80) return "ASCII string holds a byte above 127.";
                }
                return {};
            case 0x6:
                if (!readLength(marker, at, length) || length > offsetTable_ / 2 || !within(at, length * 2)) {
                    return "String out of range.";
                }
                return {};
            case 0x8:
                if (!within(at, uint64_t{low} + 1)) return "UID out of range.";
                return {};
            case 0xA:
            case 0xC:
            case 0xD: {
                if (!readLength(marker, at, length)) return "Container length out of range.";
                const bool dictionary = (marker >> 4) == 0xD;
                const uint64_t refs = dictionary ? length * 2 : length;
                if (length > offsetTable_ || !within(at, refs * refSize_)) return "Container out of range.";
                children.reserve(refs);
                for (uint64_t i = 0; i < refs; ++i) {
                    const uint64_t ref = readBigEndian(bytes_ + at + i * refSize_, refSize_);
                    if (ref >= objectCount_) return "Object reference out of range.";
                    if (dictionary && i < length && !isKeyObject(ref)) return "Dictionary key is not a string without NUL.";
                    children.push_back(ref);
                }
                return {};
            }
            default: return "Unknown object type.";
        }
    }

    const uint8_t* bytes_;
    size_t size_;
    uint8_t offsetSize_ = 0;
    uint8_t refSize_ = 0;
    uint64_t objectCount_ = 0;
    uint64_t offsetTable_ = 0;
    std::vector<uint8_t> state_;
    std::vector<uint64_t> expanded_;
    std::vector<uint32_t> depth_;
};

bool startsWithTag(std::string_view text, size_t at, std::string_view name) {
    if (text.compare(at, name.size(), name) != 0) return false;
    const size_t end = at + name.size();
    return end < text.size() && (text[end] == '>' || text[end] == '/' || text[end] == ' ' || text[end] == '\t' ||
                                 text[end] == '\n' || text[end] == '\r');
}

// An XML property list: bound the nesting of arrays and dictionaries before libplist walks it.
std::string checkXMLDepth(std::string_view text) {
    int depth = 0;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const size_t name = at + 1;
        const bool closing = name < text.size() && text[name] == '/';
        const size_t start = closing ? name + 1 : name;
        if (!startsWithTag(text, start, "array") && !startsWithTag(text, start, "dict")) continue;
        const size_t close = text.find('>', start);
        if (close == std::string_view::npos) return "Unterminated tag.";
        if (closing) {
            --depth;
        } else if (text[close - 1] != '/') {
            if (++depth > NSPropertyListSerialization::kMaxDepth) return "Nesting too deep.";
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// libplist nodes <-> Value

struct Reader {
    std::string failure;

    Value read(plist_t node, int depth) {
        if (depth > NSPropertyListSerialization::kMaxDepth) return fail("Nesting too deep.");
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                uint8_t b = 0;
                plist_get_bool_val(node, &b);
                return Value(b != 0);
            }
            case PLIST_UINT: {
                uint64_t u = 0;
                plist_get_uint_val(node, &u);
                return Value(static_cast<int64_t>(u));
            }
            case PLIST_REAL: {
                double d = 0;
                plist_get_real_val(node, &d);
                return Value(d);
            }
            case PLIST_STRING:
            case PLIST_KEY: {
                uint64_t length = 0;
                const char* text = plist_get_string_ptr(node, &length);
                if (!text) return Value("");
                if (!simdjson::validate_utf8(text, length)) return fail("String is not valid UTF-8.");
                return Value(std::string(text, length));
            }
            case PLIST_DATE: {
                int32_t sec = 0, usec = 0;
                plist_get_date_val(node, &sec, &usec);
                return Value(NSDate(static_cast<double>(sec) + static_cast<double>(usec) / 1e6));
            }
            case PLIST_DATA: {
                uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(node, &length);
                return bytes ? Value::data(bytes, length) : Value(Value::Data());
            }
            case PLIST_UID: {
                uint64_t uid = 0;
                plist_get_uid_val(node, &uid);
                return Value::dictionary({{kUIDKey, static_cast<int64_t>(uid)}});
            }
            case PLIST_ARRAY: {
                const uint32_t count = plist_array_get_size(node);
                Value::Array items;
                items.reserve(count);
                for (uint32_t i = 0; i < count && failure.empty(); ++i) {
                    plist_t child = plist_array_get_item(node, i);
                    if (!child) return fail("Missing array element.");
                    items.push_back(read(child, depth + 1));
                }
                return Value(std::move(items));
            }
            case PLIST_DICT: {
                ValueDictionary entries;
                entries.reserve(plist_dict_get_size(node));
                plist_dict_iter it = nullptr;
                plist_dict_new_iter(node, &it);
                while (it && failure.empty()) {
                    char* key = nullptr;
                    plist_t child = nullptr;
                    plist_dict_next_item(node, it, &key, &child);
                    if (!key || !child) {
                        std::free(key);
                        break;
                    }
                    std::string name(key);
                    std::free(key);
                    if (!simdjson::validate_utf8(name.data(), name.size())) {
                        fail("Key is not valid UTF-8.");
                        break;
                    }
                    entries.appendUnsorted(std::move(name), read(child, depth + 1));
                }
                std::free(it);
                entries.finishUnsorted();
                return Value(std::move(entries));
            }
            default: return fail("Unknown node type.");
        }
    }

    Value fail(std::string why) {
        if (failure.empty()) failure = std::move(why);
        return Value();
    }
};

struct Writer {
    bool uids;
    std::string failure;

    plist_t write(const Value& value, int depth) {
        if (depth > NSPropertyListSerialization::kMaxDepth) return fail("Nesting too deep.");
        switch (value.type()) {
            case Value::Type::Bool: return plist_new_bool(value.boolValue() ? 1 : 0);
            case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(value.integerValue()));
            case Value::Type::Real: return plist_new_real(value.doubleValue());
            case Value::Type::String: {
                const std::string& s = *value.asString();
                if (s.find('\0') != std::string::npos) return fail("String holds a NUL character.");
                return plist_new_string(s.c_str());
            }
            case Value::Type::Date: {
                const double t = value.asDate()->timeIntervalSinceReferenceDate();
                const double seconds = std::floor(t);
                if (!(seconds >= std::numeric_limits<int32_t>::min() && seconds <= std::numeric_limits<int32_t>::max())) {
                    return fail("Date out of the range a property list can hold here.");
                }
                const auto usec = std::min(999999.0, std::round((t - seconds) * 1e6));
                return plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(usec));
            }
            case Value::Type::Data: {
                const auto& bytes = *value.asData();
                return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            }
            case Value::Type::Array: {
                plist_t node = plist_new_array();
                for (const Value& item : *value.asArray()) {
                    plist_t child = write(item, depth + 1);
                    if (!child) {
                        plist_free(node);
                        return nullptr;
                    }
                    plist_array_append_item(node, child);
                }
                return node;
            }
            case Value::Type::Dictionary: {
                const auto& entries = *value.asDictionary();
                if (uids && entries.size() == 1 && entries.begin()->first == kUIDKey &&
                    entries.begin()->second.isInteger() && entries.begin()->second.integerValue() >= 0) {
                    return plist_new_uid(static_cast<uint64_t>(entries.begin()->second.integerValue()));
                }
                plist_t node = plist_new_dict();
                for (const auto& [key, item] : entries) {
                    plist_t child = key.find('\0') == std::string::npos ? write(item, depth + 1)
                                                                        : fail("Key holds a NUL character.");
                    if (!child) {
                        plist_free(node);
                        return nullptr;
                    }
                    plist_dict_set_item(node, key.c_str(), child);
                }
                return node;
            }
            case Value::Type::Null: return fail("Property lists cannot hold null.");
            case Value::Type::Object: return fail("Property lists cannot hold objects.");
        }
        return fail("Unknown value type.");
    }

    plist_t fail(std::string why) {
        if (failure.empty()) failure = std::move(why);
        return nullptr;
    }
};

bool isBinary(std::string_view data) { return data.size() >= 6 && data.compare(0, 6, "bplist") == 0; }

bool looksLikeXML(std::string_view data) {
    size_t at = 0;
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    while (at < data.size() && (data[at] == ' ' || data[at] == '\t' || data[at] == '\n' || data[at] == '\r')) ++at;
    return at < data.size() && data[at] == '<';
}

}  // namespace

std::optional<Value> NSPropertyListSerialization::propertyListWithData_options_format_error(
    std::string_view data, unsigned /*options*/, NSPropertyListFormat* format, NSError* error) {
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        report(error, kReadCorruptError, "Property list too large.");
        return std::nullopt;
    }
    const auto length = static_cast<uint32_t>(data.size());
    plist_t root = nullptr;
    NSPropertyListFormat found;
    if (isBinary(data)) {
        found = NSPropertyListBinaryFormat_v1_0;
        BinaryChecker checker(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        if (auto failure = checker.check(); !failure.empty()) {
            report(error, kReadCorruptError, "Corrupt binary property list: " + failure);
            return std::nullopt;
        }
        plist_from_bin(data.data(), length, &root);
    } else if (looksLikeXML(data)) {
        found = NSPropertyListXMLFormat_v1_0;
        if (auto failure = checkXMLDepth(data); !failure.empty()) {
            report(error, kReadCorruptError, "Corrupt XML property list: " + failure);
            return std::nullopt;
        }
        plist_from_xml(data.data(), length, &root);
    } else {
        report(error, kReadCorruptError, "Unrecognized property list format.");
        return std::nullopt;
    }
    PlistPtr owner(root);
    if (!root) {
        report(error, kReadCorruptError, "Corrupt property list.");
        return std::nullopt;
    }
    Reader reader;
    Value value = reader.read(root, 0);
    if (!reader.failure.empty()) {
        report(error, kReadCorruptError, "Corrupt property list: " + reader.failure);
        return std::nullopt;
    }
    if (format) *format = found;
    return value;
}

std::optional<Value> NSPropertyListSerialization::propertyListWithData_options_format_error(
    const Value::Data& data, unsigned options, NSPropertyListFormat* format, NSError* error) {
    return propertyListWithData_options_format_error(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options, format, error);
}

std::optional<Value::Data> NSPropertyListSerialization::dataWithPropertyList_format_options_error(
    const Value& plist, NSPropertyListFormat format, unsigned options, NSError* error) {
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
        report(error, kWriteInvalidError, "Property list format not supported for writing.");
        return std::nullopt;
    }
    Writer writer{(options & NSPropertyListWriteKeyedArchiveUIDs) != 0, {}};
    PlistPtr root(writer.write(plist, 0));
    if (!root) {
        report(error, kWriteInvalidError, "Property list invalid for format: " + writer.failure);
        return std::nullopt;
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == NSPropertyListXMLFormat_v1_0) {
        plist_to_xml(root.get(), &bytes, &length);
    } else {
        plist_to_bin(root.get(), &bytes, &length);
    }
    if (!bytes) {
        report(error, kWriteInvalidError, "Property list could not be written.");
        return std::nullopt;
    }
    Value::Data out(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
    if (format == NSPropertyListXMLFormat_v1_0) {
        plist_to_xml_free(bytes);
    } else {
        plist_to_bin_free(bytes);
    }
    return out;
}

bool NSPropertyListSerialization::propertyList_isValidForFormat(const Value& plist, NSPropertyListFormat format) {
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) return false;
    Writer writer{false, {}};
    PlistPtr root(writer.write(plist, 0));
    return root != nullptr;
}

std::optional<Value> NSPropertyListSerialization::propertyListWithContentsOfFile(const std::string& path,
                                                                                 NSPropertyListFormat* format,
                                                                                 NSError* error) {
    auto bytes = NSData::dataWithContentsOfFile(path, error);
    if (!bytes) return std::nullopt;
    return propertyListWithData_options_format_error(*bytes, 0, format, error);
}

bool NSPropertyListSerialization::writePropertyList_toFile_format_error(const Value& plist, const std::string& path,
                                                                        NSPropertyListFormat format, NSError* error) {
    auto bytes = dataWithPropertyList_format_options_error(plist, format, 0, error);
    if (!bytes) return false;
    return NSData::writeToFile_atomically(*bytes, path, true, error);
}
