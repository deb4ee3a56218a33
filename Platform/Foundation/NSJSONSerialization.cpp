#include "Foundation/NSJSONSerialization.h"

#include <simdjson.h>

#include "Foundation/NSString.h"
#include "Foundation/ValueDocument.h"
#include "System/PerThread.h"

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <iterator>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void reportJSONError(NSError* error, int64_t code, std::string debugDescription) {
    if (!error) return;
    const char* description = code == NSJSONSerialization::kReadCorruptError
                                  ? "The data couldn\u2019t be read because it isn\u2019t in the correct format."
                                  : "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
    *error = NSError::errorWithDomain(NSCocoaErrorDomain, code,
                                      Value::dictionary({{NSError::NSLocalizedDescriptionKey, description},
                                                         {"NSDebugDescription", std::move(debugDescription)}}));
}

// ---------------------------------------------------------------------------------------------
// Reading

std::string markBigIntegersAsReals(std::string_view text);

// A parser and its padded input buffer: both keep their capacity, so parsing a feed after the first
// costs no allocation inside simdjson. Parsers are lent from a small pool (JSONParserPool) rather than
// kept one per thread: the program runs dozens of threads that parse now and then, and each would
// otherwise hold its last document until it ends.
struct JSONTextParser {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;

    const char* pad(std::string_view data) { return pad("", data, ""); }

    // The text `prefix data suffix`, padded.
    const char* pad(std::string_view prefix, std::string_view data, std::string_view suffix) {
        const size_t length = prefix.size() + data.size() + suffix.size();
        const size_t needed = length + simdjson::SIMDJSON_PADDING;
        if (needed > capacity) {
            buffer.reset(new char[needed]);
            capacity = needed;
        }
        char* out = buffer.get();
        for (std::string_view part : {prefix, data, suffix}) {
            if (!part.empty()) std::memcpy(out, part.data(), part.size());
            out += part.size();
        }
        std::memset(out, 0, simdjson::SIMDJSON_PADDING);
        return buffer.get();
    }

    // Parses `prefix data suffix`; an integer beyond 64 bits makes a second parse that reads it as a real.
    simdjson::error_code parse(std::string_view prefix, std::string_view data, std::string_view suffix,
                               simdjson::dom::element& root) {
        const size_t length = prefix.size() + data.size() + suffix.size();
        auto code = parser.parse(pad(prefix, data, suffix), length, false).get(root);
        if (code == simdjson::NUMBER_ERROR) {
            const std::string rewritten = markBigIntegersAsReals(data);
            if (rewritten.size() != data.size()) {
                const size_t longer = prefix.size() + rewritten.size() + suffix.size();
                code = parser.parse(pad(prefix, rewritten, suffix), longer, false).get(root);
            }
        }
        return code;
    }

    // Keep the buffers of ordinary feeds for the next parse, not those of an outsized document.
    void trim() {
        constexpr size_t kRetainedCapacity = size_t{16} << 20;
        if (capacity > kRetainedCapacity) *this = JSONTextParser();
    }
};

// The parsers not in use, ready for the next parse on any thread. A few are kept (two threads
// parsing at once is the usual most); a parser returned beyond that is freed with its document.
class JSONParserPool {
public:
    static constexpr size_t kKept = 2;

    // A parser for one parse (or one enumeration), given back when it goes.
    class Lease {
    public:
        explicit Lease(std::unique_ptr<JSONTextParser> parser) : parser_(std::move(parser)) {}
        ~Lease() {
            if (parser_) give(std::move(parser_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        JSONTextParser& operator*() const { return *parser_; }
        JSONTextParser* operator->() const { return parser_.get(); }

    private:
        std::unique_ptr<JSONTextParser> parser_;
    };

    static Lease take() {
        JSONParserPool& pool = shared();
        {
            std::lock_guard lock(pool.mutex_);
            if (!pool.idle_.empty()) {
                auto parser = std::move(pool.idle_.back());
                pool.idle_.pop_back();
                return Lease(std::move(parser));
            }
        }
        return Lease(std::make_unique<JSONTextParser>());
    }

private:
    static JSONParserPool& shared() {
        static auto* pool = new JSONParserPool();
        return *pool;
    }
    static void give(std::unique_ptr<JSONTextParser> parser) {
        parser->trim();
        JSONParserPool& pool = shared();
        {
            std::lock_guard lock(pool.mutex_);
            if (pool.idle_.size() < kKept) {
                pool.idle_.push_back(std::move(parser));
                return;
            }
        }
        // Freed outside the lock: a large document's pages go back while others parse.
        parser.reset();
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<JSONTextParser>> idle_;
};

// A long list feed is validated and read in pieces of about this many bytes (a whole number of
// elements each), so that a thread needs no parser for the whole text: making one for 70 MB costs
// far more than parsing with one kept from before.
std::atomic<size_t> enumerationPieceBytes{size_t{1} << 20};

// The bytes of a 64-byte block that matter to find where elements end, one bit per byte.
struct BlockBits {
    uint64_t quote = 0, backslash = 0, open = 0, close = 0, comma = 0;
};

BlockBits classify(const char* block) {
    BlockBits bits;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i openBrace = _mm_set1_epi8('{');  // '[' | 0x20
    const __m128i closeBrace = _mm_set1_epi8('}');  // ']' | 0x20
    auto mask = [](__m128i equal) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(equal))); };
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i folded = _mm_or_si128(v, lower);
        const int shift = 16 * part;
        bits.quote |= mask(_mm_cmpeq_epi8(v, quote)) << shift;
        bits.backslash |= mask(_mm_cmpeq_epi8(v, backslash)) << shift;
        bits.comma |= mask(_mm_cmpeq_epi8(v, comma)) << shift;
        bits.open |= mask(_mm_cmpeq_epi8(folded, openBrace)) << shift;
        bits.close |= mask(_mm_cmpeq_epi8(folded, closeBrace)) << shift;
    }
#else
    for (int i = 0; i < 64; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        switch (block[i]) {
            case '"': bits.quote |= bit; break;
            case '\\': bits.backslash |= bit; break;
            case ',': bits.comma |= bit; break;
            case '[':
            case '{': bits.open |= bit; break;
            case ']':
            case '}': bits.close |= bit; break;
            default: break;
        }
    }
#endif
    return bits;
}

// Where the piece of `inner` (the text between a top-level array's brackets) that starts at `start`,
// an element's start, ends: at the last comma between elements within `limit` bytes, else at the
// first one after (an element longer than a piece), else at the end. Strings, escapes and nesting
// are followed 64 bytes at a time, not checked: a broken text only gives pieces that fail to parse.
size_t pieceEnd(std::string_view inner, size_t start, size_t limit) {
    if (inner.size() - start <= limit) return inner.size();
    constexpr size_t npos = std::string_view::npos;
    const size_t target = start + limit;
    size_t lastComma = npos;
    int64_t depth = 0;
    bool escapeCarried = false;  // the block begins with an escaped character
    uint64_t inStringCarried = 0;  // all ones when the block begins inside a string
    char tail[64];
    for (size_t base = start; base < inner.size(); base += 64) {
        const char* block = inner.data() + base;
        if (inner.size() - base < 64) {
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, block, inner.size() - base);
            block = tail;
        }
        const BlockBits bits = classify(block);
        // A backslash escapes the next byte unless it is escaped itself.
        uint64_t escaped = escapeCarried ? 1 : 0;
        escapeCarried = false;
        for (uint64_t pending = bits.backslash & ~escaped; pending != 0;) {
            const int at = std::countr_zero(pending);
            if (at == 63) {
                escapeCarried = true;
                break;
            }
            escaped |= uint64_t{2} << at;
            pending &= ~(uint64_t{3} << at);
        }
        // Inside a string: from an opening quote up to (not including) its closing one.
        uint64_t inString = bits.quote & ~escaped;
        for (int shift = 1; shift < 64; shift *= 2) inString ^= inString << shift;
        inString ^= inStringCarried;
        inStringCarried = (inString >> 63) != 0 ? ~uint64_t{0} : 0;

        const uint64_t commas = bits.comma & ~inString;
        uint64_t brackets = (bits.open | bits.close) & ~inString;
        // The commas between `from` and each bracket lie at the depth reached before the bracket.
        int from = 0;
        for (;;) {
            const int to = brackets != 0 ? std::countr_zero(brackets) : 64;
            if (depth == 0 && to > from) {
                const uint64_t range = (to == 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1) & ~((uint64_t{1} << from) - 1);
                for (uint64_t found = commas & range; found != 0; found &= found - 1) {
                    const size_t at = base + static_cast<size_t>(std::countr_zero(found));
                    if (at > target) return lastComma != npos ? lastComma : at;
                    lastComma = at;
                }
            }
            if (to == 64) break;
            depth += (bits.open >> to) & 1 ? 1 : -1;
            brackets &= brackets - 1;
            from = to + 1;
        }
        if (base + 64 > target && lastComma != npos) return lastComma;
    }
    return lastComma != npos && lastComma > start ? lastComma : inner.size();
}

// Builds Values from simdjson's DOM. simdjson bounds the nesting (DEFAULT_MAX_DEPTH), so the
// recursion is bounded too. The scratch stacks below keep their capacity between documents.
class Converter {
public:
    // The element as a value with a document of its own (see Foundation/ValueDocument.h).
    Value convertDocument(simdjson::dom::element element, size_t sizeHint) {
        document_ = ValueDocument::make(sizeHint);
        Value root;
        convert(element, root);
        return ValueDocument::finish(document_, std::move(root));
    }

private:
    // Every value is written once, where it stays: the containers are made at their final size first.
    void convert(simdjson::dom::element element, Value& slot) {
        using simdjson::dom::element_type;
        switch (element.type()) {
            case element_type::ARRAY: convertArray(element.get_array().value_unsafe(), slot); return;
            case element_type::OBJECT: convertObject(element.get_object().value_unsafe(), slot); return;
            case element_type::INT64: ValueDocument::setScalar<int64_t>(slot, element.get_int64().value_unsafe()); return;
            case element_type::UINT64:
                ValueDocument::setScalar<double>(slot, static_cast<double>(element.get_uint64().value_unsafe()));
                return;
            case element_type::DOUBLE: ValueDocument::setScalar<double>(slot, element.get_double().value_unsafe()); return;
            case element_type::STRING: document_->setString(slot, element.get_string().value_unsafe()); return;
            case element_type::BOOL: ValueDocument::setScalar<bool>(slot, element.get_bool().value_unsafe()); return;
            case element_type::NULL_VALUE: return;  // the slot is null already
        }
    }

public:
    // Lets go of scratch space grown by an outsized document.
    void trim() {
        constexpr size_t kRetained = 4096;
        if (fields_.capacity() > kRetained) fields_ = std::vector<Field>();
        if (order_.capacity() > kRetained) order_ = std::vector<uint32_t>();
    }

private:
    struct Field {
        std::string_view key;
        simdjson::dom::element value;
    };

    // The order in which an object's fields enter its dictionary: sorted by key, the last of equal
    // keys only. The objects of a feed repeat a few layouts, so the order worked out for one layout
    // is kept and reused while the next object has the same keys in the same order.
    struct Shape {
        std::vector<std::string> keys;  // in document order
        std::vector<uint32_t> sorted;   // document indices, in dictionary order

        bool matches(const Field* fields, size_t count) const {
            if (keys.size() != count) return false;
            for (size_t i = 0; i < count; ++i) {
                if (keys[i] != fields[i].key) return false;
            }
            return true;
        }

        void learn(const Field* fields, size_t count) {
            keys.resize(count);
            sorted.resize(count);
            for (size_t i = 0; i < count; ++i) {
                keys[i].assign(fields[i].key);
                sorted[i] = static_cast<uint32_t>(i);
            }
            std::sort(sorted.begin(), sorted.end(), [fields](uint32_t a, uint32_t b) {
                return fields[a].key < fields[b].key || (fields[a].key == fields[b].key && a < b);
            });
            size_t out = 0;
            for (size_t i = 0; i < count; ++i) {
                if (i + 1 < count && fields[sorted[i + 1]].key == fields[sorted[i]].key) continue;
                sorted[out++] = sorted[i];
            }
            sorted.resize(out);
        }
    };
    static constexpr size_t kShapes = 16;

    // Neither this nor convertObject is inlined into convert: their locals would then sit in every
    // level of the recursion, and a document nested as deep as the parser allows would overflow the
    // stack (under the sanitizers first).
    [[gnu::noinline]] void convertArray(simdjson::dom::array array, Value& slot) {
        size_t count = array.size();
        // The parser's count stops at 0xFFFFFF.
        if (count == 0xFFFFFF) count = static_cast<size_t>(std::distance(array.begin(), array.end()));
        Value::Array& items = document_->array(count, slot);
        size_t i = 0;
        for (simdjson::dom::element child : array) convert(child, items[i++]);
    }

    [[gnu::noinline]] void convertObject(simdjson::dom::object object, Value& slot) {
        const size_t start = fields_.size();
        for (simdjson::dom::key_value_pair field : object) fields_.push_back({field.key, field.value});
        const size_t count = fields_.size() - start;
        Shape& shape = shapes_[count % kShapes];
        if (!shape.matches(fields_.data() + start, count)) shape.learn(fields_.data() + start, count);
        // The dictionary order, kept on a stack of its own: converting a value below may reuse the shape.
        const size_t orderStart = order_.size();
        order_.insert(order_.end(), shape.sorted.begin(), shape.sorted.end());
        const size_t orderEnd = order_.size();
        ValueDictionary& entries = document_->dictionary(orderEnd - orderStart, slot);
        // Indices, not iterators: converting a value may grow both stacks.
        for (size_t i = orderStart; i < orderEnd; ++i) {
            const Field field = fields_[start + order_[i]];
            convert(field.value, ValueDocument::appendSorted(entries, field.key));
        }
        order_.resize(orderStart);
        fields_.resize(start);
    }

    ValueDocument* document_ = nullptr;  // the one being built
    std::vector<Field> fields_;
    std::vector<uint32_t> order_;
    std::array<Shape, kShapes> shapes_;
};

// simdjson refuses integers beyond 64 bits (a number error); JSON allows them, and they read as reals. The rare text
// holding one is parsed again with ".0" after each such integer, which makes simdjson read a double.
std::string markBigIntegersAsReals(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    bool inString = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) {
                out += text[i + 1];
                i += 2;
                continue;
            }
            if (c == '"') inString = false;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
            ++i;
            continue;
        }
        const bool startsNumber = (c >= '0' && c <= '9') || (c == '-' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9');
        if (!startsNumber) {
            out += c;
            ++i;
            continue;
        }
        size_t end = i + (c == '-' ? 1 : 0);
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        const bool integer = end >= text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
        out.append(text, i, end - i);
        if (integer) {
            // Beyond what simdjson keeps: above UINT64_MAX, or below INT64_MIN.
            const bool negative = c == '-';
            const std::string_view digits = text.substr(i + (negative ? 1 : 0), end - i - (negative ? 1 : 0));
            const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
            if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) out += ".0";
        }
        i = end;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Writing

constexpr int kMaxWriteDepth = 4096;

class Writer {
public:
    Writer(unsigned options, std::string& out)
        : pretty_(options & NSJSONSerialization::NSJSONWritingPrettyPrinted),
          escapeSlashes_(!(options & NSJSONSerialization::NSJSONWritingWithoutEscapingSlashes)),
          out_(out) {}

    // Returns an empty string on success, else why the value cannot be written.
    std::string write(const Value& value, int depth) {
        if (depth > kMaxWriteDepth) return "Nesting too deep to write as JSON.";
        switch (value.type()) {
            case Value::Type::Null: out_ += "null"; return {};
            case Value::Type::Bool: out_ += value.boolValue() ? "true" : "false"; return {};
            case Value::Type::Integer: {
                char buffer[24];
                auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.integerValue());
                (void)ec;
                out_.append(buffer, end);
                return {};
            }
            case Value::Type::Real: {
                const double d = value.doubleValue();
                if (!std::isfinite(d)) return "Invalid number value (infinite or NaN) in JSON write.";
                char buffer[32];
                // Whole numbers print as integers ("100000", not "1e+05"), as the platform writes them.
                auto [end, ec] = std::fabs(d) < 1e15 && d == std::trunc(d)
                                     ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(d))
                                     : std::to_chars(buffer, buffer + sizeof buffer, d);
                (void)ec;
                out_.append(buffer, end);
                return {};
            }
            case Value::Type::String: return writeString(*value.asString());
            case Value::Type::Array: {
                const auto& items = *value.asArray();
                out_ += '[';
                bool first = true;
                for (const Value& item : items) {
                    if (!first) out_ += ',';
                    first = false;
                    newline(depth + 1);
                    if (auto failure = write(item, depth + 1); !failure.empty()) return failure;
                }
                closeContainer(depth, items.empty());
                out_ += ']';
                return {};
            }
            case Value::Type::Dictionary: {
                const auto& entries = *value.asDictionary();
                out_ += '{';
                bool first = true;
                for (const auto& [key, item] : entries) {
                    if (!first) out_ += ',';
                    first = false;
                    newline(depth + 1);
                    if (auto failure = writeString(key); !failure.empty()) return failure;
                    out_ += pretty_ ? " : " : ":";
                    if (auto failure = write(item, depth + 1); !failure.empty()) return failure;
                }
                closeContainer(depth, entries.empty());
                out_ += '}';
                return {};
            }
            case Value::Type::Date: return "Invalid type in JSON write (date).";
            case Value::Type::Data: return "Invalid type in JSON write (data).";
            case Value::Type::Object: return "Invalid type in JSON write (object).";
        }
        return "Invalid type in JSON write.";
    }

private:
    void newline(int depth) {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(static_cast<size_t>(depth) * 2, ' ');
    }

    // The platform prints an empty container on two lines in pretty mode.
    void closeContainer(int depth, bool empty) {
        if (!pretty_) return;
        if (empty) out_ += '\n';
        newline(depth);
    }

    std::string writeString(std::string_view s) {
        if (!NSString::isValidUTF8(s)) return "Invalid UTF-8 in string in JSON write.";
        static const char hex[] = "0123456789abcdef";
        out_ += '"';
        size_t runStart = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            const char* escape = nullptr;
            char unicode[7];
            switch (c) {
                case '"': escape = "\\\""; break;
                case '\\': escape = "\\\\"; break;
                case '/':
                    if (escapeSlashes_) escape = "\\/";
                    break;
                case '\b': escape = "\\b"; break;
                case '\f': escape = "\\f"; break;
                case '\n': escape = "\\n"; break;
                case '\r': escape = "\\r"; break;
                case '\t': escape = "\\t"; break;
                default:
                    if (c < 0x20) {
                        std::memcpy(unicode, "\\u00", 4);
                        unicode[4] = hex[c >> 4];
                        unicode[5] = hex[c & 15];
                        unicode[6] = 0;
                        escape = unicode;
                    }
            }
            if (!escape) continue;
            out_.append(s, runStart, i - runStart);
            out_ += escape;
            runStart = i + 1;
        }
        out_.append(s, runStart, std::string::npos);
        out_ += '"';
        return {};
    }

    bool pretty_;
    bool escapeSlashes_;
    std::string& out_;
};

std::optional<std::string> writeJSON(const Value& object, unsigned options, NSError* error) {
    if (!(options & NSJSONSerialization::NSJSONWritingFragmentsAllowed) && !object.isArray() && !object.isDictionary()) {
        reportJSONError(error, NSJSONSerialization::kWriteInvalidError, "Invalid top-level type in JSON write.");
        return std::nullopt;
    }
    std::string out;
    Writer writer(options, out);
    if (auto failure = writer.write(object, 0); !failure.empty()) {
        reportJSONError(error, NSJSONSerialization::kWriteInvalidError, std::move(failure));
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<Value> NSJSONSerialization::JSONObjectWithData_options_error(std::string_view data, unsigned options,
                                                                           NSError* error) {
    const JSONParserPool::Lease state = JSONParserPool::take();
    simdjson::dom::element root;
    const auto code = state->parse("", data, "", root);
    if (code != simdjson::SUCCESS) {
        reportJSONError(error, kReadCorruptError, std::string("JSON text is not valid: ") + simdjson::error_message(code));
        return std::nullopt;
    }
    if (!(options & NSJSONReadingFragmentsAllowed) && !root.is_array() && !root.is_object()) {
        reportJSONError(error, kReadCorruptError, "JSON text did not start with array or object and option to allow fragments not set.");
        return std::nullopt;
    }
    MB_PER_THREAD(thread_local Converter converter;)
    Value value = converter.convertDocument(root, data.size());
    converter.trim();
    return value;
}

namespace {

// The pieces (offsets into `inner`, each a whole number of elements) of a long array's inner text,
// every one checked by parsing it as an array of its own; the first is parsed last and stays in the
// parser for reading. Empty when the text cannot be read so (it is then read whole). The pieces
// together are exactly the elements of the array: each starts where the one before ended at a comma
// outside any element, because a parse from a true element start that ends inside a string or an
// element fails.
std::vector<std::pair<size_t, size_t>> checkedPieces(JSONTextParser& state, std::string_view inner, size_t limit,
                                                     simdjson::dom::element& first) {
    std::vector<std::pair<size_t, size_t>> pieces;
    for (size_t start = 0;;) {
        const size_t end = pieceEnd(inner, start, limit);
        pieces.emplace_back(start, end);
        if (end == inner.size()) break;
        start = end + 1;
    }
    for (size_t i = pieces.size(); i-- > 0;) {
        const auto [start, end] = pieces[i];
        if (state.parse("[", inner.substr(start, end - start), "]", first) != simdjson::SUCCESS) return {};
        // "[ ]" parses too, but an empty piece between commas is a broken text.
        const simdjson::dom::array elements = first.get_array().value_unsafe();
        if (elements.begin() == elements.end()) return {};
    }
    return pieces;
}

}  // namespace

namespace {

// A parser for an enumeration, lent from the pool, and whether it is the thread's outermost one: a
// reader of the elements may read other texts on this thread while they are handed out, and those
// use scratch space of their own.
class EnumerationParser {
public:
    EnumerationParser() : outermost_(!busy_), lease_(JSONParserPool::take()) { busy_ = true; }
    ~EnumerationParser() {
        if (outermost_) busy_ = false;
    }
    EnumerationParser(const EnumerationParser&) = delete;
    EnumerationParser& operator=(const EnumerationParser&) = delete;

    bool outermost() const { return outermost_; }
    JSONTextParser& state() { return *lease_; }

private:
    static thread_local bool busy_;
    bool outermost_;
    JSONParserPool::Lease lease_;
};

thread_local bool EnumerationParser::busy_ = false;

// Checks a text whose top level is an array and hands the parsed array to `read` (which answers
// false to stop): once for a text read whole, once for each piece, in order, of a long one (see
// checkedPieces). Answers false, with the error, for a text that is not such an array.
template <class Read>
bool readArrayText(JSONTextParser& state, std::string_view data, NSError* error, const Read& read) {
    // A long array is checked and read piece by piece, with a parser the size of a piece.
    const size_t limit = NSJSONSerialization::enumerationPieceBytes();
    if (data.size() > 2 * limit) {
        const size_t open = data.find_first_not_of(" \n\r\t");
        const size_t close = data.find_last_not_of(" \n\r\t");
        if (open != std::string_view::npos && data[open] == '[' && data[close] == ']' && close > open) {
            const std::string_view inner = data.substr(open + 1, close - open - 1);
            simdjson::dom::element root;
            const auto pieces = checkedPieces(state, inner, limit, root);
            for (size_t i = 0; i < pieces.size(); ++i) {
                const auto [start, end] = pieces[i];
                // The first piece is still parsed; the later ones parse again as they did when checked.
                if (i > 0 && state.parse("[", inner.substr(start, end - start), "]", root) != simdjson::SUCCESS) break;
                if (!read(root)) return true;
            }
            if (!pieces.empty()) return true;
        }
    }

    simdjson::dom::element root;
    const auto code = state.parse("", data, "", root);
    if (code != simdjson::SUCCESS) {
        reportJSONError(error, NSJSONSerialization::kReadCorruptError,
                        std::string("JSON text is not valid: ") + simdjson::error_message(code));
        return false;
    }
    if (!root.is_array()) {
        reportJSONError(error, NSJSONSerialization::kReadCorruptError, "JSON text did not start with an array.");
        return false;
    }
    read(root);
    return true;
}

}  // namespace

bool NSJSONSerialization::enumerateArrayElementsWithData_usingBlock_error(std::string_view data,
                                                                         const std::function<bool(const Value&)>& each,
                                                                         NSError* error) {
    EnumerationParser parser;
    // The thread's converter keeps the layouts it learnt between feeds; a nested call has its own.
    MB_PER_THREAD(thread_local Converter sharedConverter;)
    std::optional<Converter> nestedConverter;
    Converter& converter = parser.outermost() ? sharedConverter : nestedConverter.emplace();
    struct Trim {
        Converter& converter;
        ~Trim() { converter.trim(); }
    } trim{converter};
    return readArrayText(parser.state(), data, error, [&](simdjson::dom::element root) {
        const simdjson::dom::array elements = root.get_array().value_unsafe();
        for (simdjson::dom::element element : elements) {
            if (!each(converter.convertDocument(element, 0))) return false;
        }
        return true;
    });
}

bool NSJSONSerialization::enumerateArrayElementViewsWithData_usingBlock_error(std::string_view data,
                                                                             const std::function<bool(ValueView)>& each,
                                                                             NSError* error) {
    EnumerationParser parser;
    JSONTextParser& state = parser.state();
    // An object's keys are gathered once, so that a reader's lookups in it compare only keys.
    MB_PER_THREAD(thread_local std::vector<ValueView::Field> sharedFields;)
    std::vector<ValueView::Field> nestedFields;
    std::vector<ValueView::Field>& fields = parser.outermost() ? sharedFields : nestedFields;
    struct Trim {
        std::vector<ValueView::Field>& fields;
        ~Trim() {
            constexpr size_t kRetained = 4096;
            if (fields.capacity() > kRetained) fields = std::vector<ValueView::Field>();
        }
    } trim{fields};
    return readArrayText(state, data, error, [&](simdjson::dom::element) {
        // The root array is the tape's first value, after the root word.
        const simdjson::dom::document& document = state.parser.doc;
        const uint64_t* tape = document.tape.get();
        const uint8_t* strings = document.string_buf.get();
        for (ValueView element : ValueView::ofTape(tape, strings, 1).elements()) {
            if (element.isDictionary()) {
                fields.clear();
                element.gatherFields(fields);
                element = element.withFields(fields.data(), static_cast<uint32_t>(fields.size()));
            }
            if (!each(element)) return false;
        }
        return true;
    });
}

size_t NSJSONSerialization::enumerationPieceBytes() { return ::enumerationPieceBytes.load(std::memory_order_relaxed); }

void NSJSONSerialization::setEnumerationPieceBytes(size_t bytes) {
    ::enumerationPieceBytes.store(std::max<size_t>(bytes, 1), std::memory_order_relaxed);
}

std::optional<Value> NSJSONSerialization::JSONObjectWithData_options_error(const Value::Data& data, unsigned options,
                                                                           NSError* error) {
    return JSONObjectWithData_options_error(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options, error);
}

std::optional<Value::Data> NSJSONSerialization::dataWithJSONObject_options_error(const Value& object, unsigned options,
                                                                                 NSError* error) {
    auto text = writeJSON(object, options, error);
    if (!text) return std::nullopt;
    return Value::Data(text->begin(), text->end());
}

std::optional<std::string> NSJSONSerialization::stringWithJSONObject_options_error(const Value& object, unsigned options,
                                                                                   NSError* error) {
    return writeJSON(object, options, error);
}

bool NSJSONSerialization::isValidJSONObject(const Value& object, bool fragmentsAllowed) {
    return writeJSON(object, fragmentsAllowed ? unsigned{NSJSONWritingFragmentsAllowed} : 0u, nullptr).has_value();
}
