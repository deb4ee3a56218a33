/*
 * Finds resource files and localized strings in a folder tree with one `.lproj` folder per
 * language. A string lookup turns the current locale into an ordered list of folders, loads one
 * table per folder and answers from the first table that has the key. Tables pass through a
 * decoder and a small parser, then stay cached in the bundle under its mutex. The main bundle is a
 * lazily made shared object with a lock of its own, and changing its path makes the next request
 * build a new one.
 */
#include "Foundation/NSBundle.h"

#include "Foundation/NSData.h"
#include "Foundation/NSLocale.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Foundation/NSString.h"
#include "System/SystemLog.h"

#ifndef MB_RESOURCES_DIR
#define MB_RESOURCES_DIR "Resources"
#endif

namespace {

// Guards both the main bundle slot and the path override, so a new path and the dropping of the
// old bundle are seen together.
std::mutex& mainBundleMutex() {
    static std::mutex m;
    return m;
}
// The pointer is allocated and never freed, so code that runs during static destruction can still
// reach the bundle.
std::shared_ptr<NSBundle>& mainBundleSlot() {
    static auto& bundle = *new std::shared_ptr<NSBundle>();
    return bundle;
}
std::string& mainBundlePathOverride() {
    static auto& path = *new std::string();
    return path;
}

// A variable that is set but empty counts as unset, and the path compiled in is used.
std::string defaultResourcesPath() {
    if (const char* env = std::getenv("MB_RESOURCES_DIR"); env && *env) return env;
    return MB_RESOURCES_DIR;
}

std::string join(std::string_view a, std::string_view b) { return NSString::stringByAppendingPathComponent(a, b); }

// ---- String table parsing ----

// Decodes the bytes of a table to UTF-8 text: UTF-16 when a byte order mark or the zero bytes of
// ASCII text say so, UTF-8 otherwise.
std::optional<std::string> decodeTable(std::string_view bytes, std::string* error) {
    // Read as unsigned bytes: with a signed char, 0xFF would be -1 and the byte order mark tests
    // would fail.
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    std::optional<std::string> text;
    if (bytes.size() >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        text = NSString::initWithData_encoding(bytes.data(), bytes.size(), NSUTF16StringEncoding);
    } else if (bytes.size() >= 2 && bytes.size() % 2 == 0 && (p[0] == 0) != (p[1] == 0)) {
        // Exactly one of the first two bytes is zero here. A table starting with a quote has 22 00
        // in little endian and 00 22 in big endian, so the place of the zero gives the byte order.
        text = NSString::initWithData_encoding(bytes.data(), bytes.size(),
                                               p[0] == 0 ? NSUTF16BigEndianStringEncoding : NSUTF16LittleEndianStringEncoding);
    } else {
        text = NSString::initWithData_encoding(bytes.data(), bytes.size(), NSUTF8StringEncoding);
    }
    if (!text && error) *error = "the text is neither UTF-8 nor UTF-16";
    return text;
}

// Recursive descent over the text with a single cursor, `pos_`. The helpers advance it and return
// false after setting `message_`; `parse` then turns that into an error with a line number. An
// instance serves for one parse, since the cursor is not rewound.
class StringsParser {
public:
    explicit StringsParser(std::string_view text) : text_(text) {}

    // Reads entries of the form `key = value;` or `key;` until the text ends. Text holding only
    // spaces and comments gives an empty table, not a failure. One malformed entry discards the
    // whole table, including the entries read before it.
    std::optional<NSBundle::StringsTable> parse(std::string* error) {
        NSBundle::StringsTable table;
        while (true) {
            if (!skipSpaceAndComments()) return fail(error);
            if (atEnd()) break;
            std::string key;
            if (!readString(key)) return fail(error);
            if (!skipSpaceAndComments()) return fail(error);
            std::string value;
            if (peek() == '=') {
                ++pos_;
                if (!skipSpaceAndComments()) return fail(error);
                if (!readString(value)) return fail(error);
                if (!skipSpaceAndComments()) return fail(error);
            } else {
                // An entry without a value stands for itself: `"OK";` maps OK to OK.
                value = key;
            }
            // At the end of the text `peek` gives a NUL, so the last entry needs its semicolon
            // too.
            if (peek() != ';') {
                message_ = "expected ';'";
                return fail(error);
            }
            ++pos_;
            // A repeated key takes the later value: `a = 1; a = 2;` leaves 2.
            table.insert_or_assign(std::move(key), std::move(value));
        }
        return table;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    std::nullopt_t fail(std::string* error) const {
        if (error) {
            const size_t line = 1 + size_t(std::count(text_.begin(), text_.begin() + std::ptrdiff_t(std::min(pos_, text_.size())), '\n'));
            *error = "line " + std::to_string(line) + ": " + (message_.empty() ? std::string("malformed") : message_);
        }
        return std::nullopt;
    }

    // Fails only for a block comment that is never closed. Reaching the end of the text is a
    // success, which callers tell apart with `atEnd` or `peek`.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            // `compare` shortens its range at the end of the text, so a lone slash as the last
            // character matches no comment opener and nothing is read past the end.
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.compare(pos_, 2, "\xC2\xA0") == 0) {
                pos_ += 2;  // no-break space
            } else if (text_.compare(pos_, 3, "\xE2\x80\xA8") == 0 || text_.compare(pos_, 3, "\xE2\x80\xA9") == 0) {
                pos_ += 3;  // line and paragraph separators
            } else if (text_.compare(pos_, 2, "//") == 0) {
                const size_t end = text_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                const size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    message_ = "unterminated comment";
                    return false;
                }
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // The characters allowed in an unquoted string. The slash is one of them, so `a//b` is a
    // single word: a comment is recognized only where a word has not begun. Text outside ASCII
    // must be quoted.
    static bool isBareWordCharacter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_$+/:.-").find(c) != std::string_view::npos;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Appends one code point as UTF-8, with U+FFFD in place of lone surrogates and values beyond
    // Unicode, so the output stays valid. For example U+00E9 takes the two-byte branch and gives
    // C3 A9.
    static void appendCodePoint(std::string& out, uint32_t c) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

    // Up to four hex digits after \U.
    uint32_t readUnicodeEscape() {
        uint32_t value = 0;
        // Stops early at the first character that is no hex digit, and leaves a fifth digit as
        // plain text: `\U00e99` reads as U+00E9 followed by 9.
        for (int k = 0; k < 4 && !atEnd() && hexDigit(text_[pos_]) >= 0; ++k) value = value * 16 + uint32_t(hexDigit(text_[pos_++]));
        return value;
    }

    // Reads a quoted string or a bare word at the cursor. Quoted text is appended to `out`, so
    // callers pass an empty string. A quoted string may be empty, but a bare word needs at least
    // one character.
    bool readString(std::string& out) {
        const char quote = peek();
        if (quote != '"' && quote != '\'') {
            const size_t start = pos_;
            while (!atEnd() && isBareWordCharacter(text_[pos_])) ++pos_;
            if (pos_ == start) {
                message_ = atEnd() ? "unexpected end of text" : "expected a string";
                return false;
            }
            out.assign(text_.substr(start, pos_ - start));
            return true;
        }
        ++pos_;
        while (true) {
            if (atEnd()) {
                message_ = "unterminated string";
                return false;
            }
            // Working byte by byte is fine for UTF-8, because the bytes of a multi-byte character
            // are all above 0x7F and cannot look like a quote or a backslash.
            const char c = text_[pos_++];
            if (c == quote) return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) {
                message_ = "unterminated string";
                return false;
            }
            const char e = text_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case 'U':
                case 'u': {
                    uint32_t c1 = readUnicodeEscape();
                    // A high surrogate followed by an escaped low surrogate is one character.
                    if (c1 >= 0xD800 && c1 <= 0xDBFF && text_.compare(pos_, 2, "\\U") == 0) {
                        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If
                        // the second escape is no low surrogate, the cursor goes back so that it
                        // is read again on its own, and the lone high surrogate becomes U+FFFD.
                        const size_t save = pos_;
                        pos_ += 2;
                        const uint32_t c2 = readUnicodeEscape();
                        if (c2 >= 0xDC00 && c2 <= 0xDFFF) c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                        else pos_ = save;
                    }
                    appendCodePoint(out, c1);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        // Up to three octal digits: `\101` is (1 * 8 + 0) * 8 + 1 = 65, the letter
                        // A. The mask keeps the low eight bits, and the result is a code point, so
                        // values from 128 up are written as two bytes.
                        uint32_t value = uint32_t(e - '0');
                        for (int k = 0; k < 2 && !atEnd() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++k) {
                            value = value * 8 + uint32_t(text_[pos_++] - '0');
                        }
                        appendCodePoint(out, value & 0xFF);
                    } else {
                        out += e;  // \" \' \\ and any other character stand for themselves
                    }
                    break;
            }
        }
    }

    // Only a view: the decoded text must outlive the parser.
    std::string_view text_;
    size_t pos_ = 0;
    std::string message_;
};

}  // namespace

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
    std::lock_guard lock(mainBundleMutex());
    auto& bundle = mainBundleSlot();
    if (!bundle) {
        const std::string& custom = mainBundlePathOverride();
        bundle = std::make_shared<NSBundle>(custom.empty() ? defaultResourcesPath() : custom);
    }
    return bundle;
}

// Code already holding the old bundle keeps it alive and unchanged. An empty path brings back the
// default one.
void NSBundle::setMainBundlePath(std::string path) {
    std::lock_guard lock(mainBundleMutex());
    mainBundlePathOverride() = std::move(path);
    mainBundleSlot().reset();
}

// Unlike the constructor, which accepts a path that does not exist, this answers null unless the
// path is a folder. The error code overload makes a failed check count as no folder instead of
// throwing.
std::shared_ptr<NSBundle> NSBundle::bundleWithPath(std::string path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_directory(path, ec)) return nullptr;
    return std::make_shared<NSBundle>(std::move(path));
}

NSBundle::NSBundle(std::string path) : path_(NSString::stringByAppendingPathComponent(path, "")) {}

std::vector<std::string> NSBundle::localizationFolders() const {
    return localizationFoldersForLocale(NSLocale::currentLocaleIdentifier());
}

// Lists folders from the most specific to the most general, each once. `pt_BR` gives pt_BR, pt-BR,
// pt, en and Base; `en` gives just en and Base, as the repeats are dropped.
std::vector<std::string> NSBundle::localizationFoldersForLocale(const std::string& locale) {
    std::vector<std::string> folders;
    auto add = [&](std::string language) {
        if (language.empty()) return;
        language += ".lproj";
        if (std::find(folders.begin(), folders.end(), language) == folders.end()) folders.push_back(std::move(language));
    };
    add(locale);
    std::string dashed = locale;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    add(dashed);
    add(locale.substr(0, locale.find_first_of("_-")));
    add("en");
    add("Base");
    return folders;
}

std::optional<std::string> NSBundle::pathForResource_ofType(std::string_view name, std::string_view type) const {
    return pathForResource_ofType_inDirectory(name, type, {});
}

std::optional<std::string> NSBundle::pathForResource_ofType_inDirectory(std::string_view name, std::string_view type,
                                                                        std::string_view directory) const {
    if (name.empty()) return std::nullopt;
    std::string file(name);
    if (!type.empty()) {
        // Both `png` and `.png` are accepted as the type.
        if (type.front() == '.') type.remove_prefix(1);
        file += '.';
        file += type;
    }
    // The bundle's own folder comes before the localized ones here, so an unlocalized file hides
    // its translations. String tables are searched the other way round, with the bundle's folder
    // last.
    std::vector<std::string> places{join(path_, directory)};
    for (const std::string& folder : localizationFolders()) places.push_back(join(join(path_, folder), directory));
    std::error_code ec;
    for (const std::string& place : places) {
        const std::string candidate = join(place, file);
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// Never answers null: a table that cannot be read or parsed is stored as an empty one. The result
// is kept for the life of the bundle, so a file added or changed after its first use is not
// noticed.
std::shared_ptr<const NSBundle::StringsTable> NSBundle::tableAtPath(const std::string& path) const {
    {
        std::lock_guard lock(tablesMutex_);
        if (auto it = tables_.find(path); it != tables_.end()) return it->second;
    }
    // Read outside the lock; two threads racing on a first read both parse, and the first stored wins.
    std::shared_ptr<const StringsTable> table;
    if (const auto data = NSData::dataWithContentsOfFile(path)) {
        const std::string bytes(data->begin(), data->end());
        std::string error;
        if (auto parsed = parseStringsTable(bytes, &error)) {
            table = std::make_shared<const StringsTable>(std::move(*parsed));
        } else {
            SystemLog::log(SystemLog::Priority::Error, "Cannot read string table " + path + ": " + error);
        }
    }
    if (!table) table = std::make_shared<const StringsTable>();
    std::lock_guard lock(tablesMutex_);
    // `emplace` leaves an existing entry alone, so a thread that lost the race gets the stored
    // table and drops its own.
    return tables_.emplace(path, std::move(table)).first->second;
}

// Gathers the tables to search for one locale and file name, in search order. The newline between
// the two parts of the cache key keeps pairs such as `a` + `bc` and `ab` + `c` apart.
std::shared_ptr<const NSBundle::TableChain> NSBundle::tableChain(const std::string& locale, std::string_view file) const {
    std::string key = locale;
    key += '\n';
    key += file;
    {
        std::lock_guard lock(tablesMutex_);
        if (auto it = chains_.find(key); it != chains_.end()) return it->second;
    }
    // Built with the mutex released, because `tableAtPath` takes the same one.
    auto chain = std::make_shared<TableChain>();
    for (const std::string& folder : localizationFoldersForLocale(locale)) {
        chain->push_back(tableAtPath(join(join(path_, folder), file)));
    }
    chain->push_back(tableAtPath(join(path_, file)));
    std::lock_guard lock(tablesMutex_);
    return chains_.emplace(std::move(key), std::move(chain)).first->second;
}

// The locale is read on each call and is part of the chain's key, so a change of locale takes
// effect at once without clearing a cache. A key found in no table gives `value`, or the key
// itself when `value` is empty; a translation that is present but empty is returned as it is.
std::string NSBundle::localizedStringForKey_value_table(std::string_view key, std::string_view value,
                                                        std::string_view table) const {
    std::string file(table.empty() ? std::string_view("Localizable") : table);
    file += ".strings";
    const auto chain = tableChain(NSLocale::currentLocaleIdentifier(), file);
    const std::string k(key);
    for (const auto& strings : *chain) {
        if (auto it = strings->find(k); it != strings->end()) return it->second;
    }
    return std::string(value.empty() ? key : value);
}

std::optional<NSBundle::StringsTable> NSBundle::parseStringsTable(std::string_view bytes, std::string* error) {
    const std::optional<std::string> text = decodeTable(bytes, error);
    if (!text) return std::nullopt;
    // The parser views `text`, which lives until the return; the table holds strings of its own.
    return StringsParser(*text).parse(error);
}
