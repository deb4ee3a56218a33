#include "Builder.h"

#include <algorithm>
#include <any>
#include <mutex>
#include <unordered_map>

#include "BuilderEntityTable.h"
#include "AppSettings.h"
#include "BuilderSettings.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimeZone.h"
#include "Foundation/StringHash.h"
#include "StoreKit/SKStoreSettings.h"
#include "System/PerThread.h"
#include "UIKit/UIMemoryWarning.h"

namespace {

// Texts seen with "&" and their decoded form: the same titles come back in every list. Emptied on a
// memory warning, and when it holds far more texts than the catalogue's lists show.
using ReplacementEntries = std::unordered_map<std::string, std::shared_ptr<const std::string>, StringHash, std::equal_to<>>;
constexpr size_t kMostReplacements = 16384;
using ReplacementCache = UIMemoryWarning::Kept<ReplacementEntries>;

ReplacementCache& replacementCache() {
    static auto& cache = UIMemoryWarning::kept<ReplacementEntries>();
    return cache;
}

// Replaces every occurrence of key in text; answers whether there was one.
bool replaceAll(std::string& text, std::string_view key, std::string_view replacement) {
    size_t at = text.find(key);
    if (at == std::string::npos) return false;
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    do {
        out.append(text, from, at - from);
        out.append(replacement);
        from = at + key.size();
        at = text.find(key, from);
    } while (at != std::string::npos);
    out.append(text, from, std::string::npos);
    text = std::move(out);
    return true;
}

std::string decodeEntities(std::string_view text) {
    std::string m(text);
    for (const BuilderEntityRow& row : kBuilderEntityTable) {
        // Once no "&" is left no entity can match, so the pass ends at the first row that removed the last one.
        if (replaceAll(m, row.key, row.replacement) && m.find('&') == std::string::npos) break;
    }
    return m;
}

}  // namespace

std::shared_ptr<const std::string> Builder::cachedReplacementForText(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return nullptr;
    ReplacementCache& cache = replacementCache();
    {
        std::lock_guard lock(cache.mutex);
        auto found = cache.contents.find(text);
        if (found != cache.contents.end()) return found->second;
    }
    // Decoded outside the lock; two threads missing the same text both decode it, and the first stored wins.
    auto decoded = std::make_shared<const std::string>(decodeEntities(text));
    ReplacementEntries dropped;  // released outside the lock
    std::lock_guard lock(cache.mutex);
    if (cache.contents.size() >= kMostReplacements) dropped.swap(cache.contents);
    return cache.contents.try_emplace(std::string(text), std::move(decoded)).first->second;
}

std::string Builder::replaceHtmlFormattingForDisplay(std::string_view text) {
    auto replaced = cachedReplacementForText(text);
    return replaced ? *replaced : std::string(text);
}

NSDateFormatter& Builder::dateFormatter() {
    std::any& slot = NSThread::currentThread()->threadDictionary()["Builder-NSDateFormatter"];
    auto* kept = std::any_cast<std::shared_ptr<NSDateFormatter>>(&slot);
    if (!kept || !*kept) {
        auto formatter = std::make_shared<NSDateFormatter>();
        formatter->setTimeStyle(NSDateFormatterNoStyle);
        formatter->setDateFormat("yyyy-MM-dd");
        formatter->setLocale(NSLocale::systemLocale());
        slot = formatter;
        kept = std::any_cast<std::shared_ptr<NSDateFormatter>>(&slot);
    }
    // Feed days are local days: follow the device's time zone when it changes under a kept formatter.
    if (auto zone = NSTimeZone::defaultTimeZone(); (*kept)->timeZone() != zone) (*kept)->setTimeZone(zone);
    return **kept;
}

void Builder::testReturns(const Value& value) {
    if (value.isDictionary()) {
        testDictionary(value);
    } else if (value.isArray()) {
        testArray(value);
    }
}

void Builder::testDictionary(const Value& dictionary) {
    const auto* entries = dictionary.asDictionary();
    if (!entries) return;
    for (const auto& [key, value] : *entries) {
        if (value.isDictionary()) {
            testDictionary(value);
        } else if (value.isArray()) {
            testArray(value);
        }
    }
}

void Builder::testArray(const Value& array) {
    const auto* elements = array.asArray();
    if (!elements) return;
    for (const Value& value : *elements) {
        if (value.isDictionary()) {
            testDictionary(value);
        } else if (value.isArray()) {
            testArray(value);
        }
    }
}

std::optional<Value> Builder::parse(std::string_view text) {
    return NSJSONSerialization::JSONObjectWithData_options_error(text);
}

namespace {

// Whether a URL's scheme is name (lower case), ignoring the case of ASCII letters.
bool schemeIs(std::string_view scheme, std::string_view name) {
    return scheme.size() == name.size() && std::equal(scheme.begin(), scheme.end(), name.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

namespace {

// Whether an absolute link is one a feed may name: http or https, with a host. Checked on the parsed
// pieces in place: posters give four links per movie, and copies add up.
bool isFetchableLink(std::string_view link) {
    const auto parts = NSURL::parseView(link);
    if (!parts || !parts->scheme) return false;
    if (!schemeIs(*parts->scheme, "http") && !schemeIs(*parts->scheme, "https")) return false;
    // A link to nowhere ("http:foo") is no link. Only an escaped or bracketed host needs decoding to tell.
    if (!parts->host || parts->host->empty()) return false;
    std::string_view host = *parts->host;
    if (host.find('%') == std::string_view::npos && host.front() != '[') return true;
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto decoded = NSURLEncoding::percentDecode(host);
    return decoded && !decoded->empty();
}

// The link's complete text while the calling thread's next feed link is read: a "/" path is joined to
// the content host's root in one buffer per thread, so checking a link takes no allocation. Within a
// list the root is the one the list began with. `rootLength` is the length of the root joined, or 0.
std::string_view absoluteFeedLink(std::string_view text, size_t& rootLength) {
    rootLength = 0;
    if (text.front() != '/') return text;
    MB_PER_THREAD(thread_local std::string absolute;)
    BuilderSettings::copyContentHostRoot(absolute);
    rootLength = absolute.size();
    absolute += text;
    return absolute;
}

// The last content host root this thread checked, and whether a path joined to it needs only the
// path checked: a fetchable root with no query or fragment, whose authority then ends where the path
// begins, so the joined link parses as the root's scheme and host followed by the path.
struct CheckedContentHostRoot {
    std::string root;
    bool pathsCheckedAlone = false;
};

// isFetchableLink for a link whose first rootLength bytes are the content host's root. A feed names
// four such links a movie, and parsing the root again for each was most of their cost.
bool isFetchableJoinedLink(std::string_view link, size_t rootLength) {
    const std::string_view path = link.substr(rootLength);
    if (rootLength == 0 || path.starts_with("//")) return isFetchableLink(link);
    MB_PER_THREAD(thread_local CheckedContentHostRoot checked;)
    const std::string_view root = link.substr(0, rootLength);
    if (checked.root != root) {
        checked.root.assign(root);
        checked.pathsCheckedAlone = root.find_first_of("?#") == std::string_view::npos && isFetchableLink(root);
    }
    if (!checked.pathsCheckedAlone) return isFetchableLink(link);
    // A path of its own (starting with one "/") parses with no scheme or authority: only its
    // characters, query, fragment and brackets are checked, as they are within the whole link.
    return NSURL::isValidReference(path);
}

}  // namespace

std::shared_ptr<NSURL> Builder::feedURL(std::string_view text) {
    const auto link = feedLinkView(text);
    return link ? NSURL::URLWithString(*link) : nullptr;
}

std::optional<std::string> Builder::feedLinkText(std::string_view text) {
    const auto link = feedLinkView(text);
    if (!link) return std::nullopt;
    return std::string(*link);
}

std::optional<std::string_view> Builder::feedLinkView(std::string_view text) {
    if (text.empty()) return std::nullopt;
    size_t rootLength = 0;
    const std::string_view link = absoluteFeedLink(text, rootLength);
    if (!isFetchableJoinedLink(link, rootLength)) return std::nullopt;
    return link;
}

std::shared_ptr<NSURL> Builder::storeURL(std::string_view text) {
    const auto link = storeLinkView(text);
    return link ? NSURL::URLWithString(*link) : nullptr;
}

std::optional<std::string_view> Builder::storeLinkView(std::string_view text) {
    if (auto web = feedLinkView(text)) return web;
    const auto parts = NSURL::parseView(text);
    if (!parts || !parts->scheme || !schemeIs(*parts->scheme, SKStoreSettings::kStoreURLScheme)) return std::nullopt;
    return text;
}

std::string Builder::quotedForLog(const Value& value) {
    const auto text = value.asString();
    // A long string is cut before it is described, so the whole text is never copied; a few bytes more
    // than the limit are kept so that the cut below always falls inside the description.
    std::string quoted = text && text->size() > kLogQuoteLimit ? Value(text->substr(0, kLogQuoteLimit + 8)).description()
                                                               : value.description();
    const size_t full = text ? text->size() : quoted.size();
    if (full <= kLogQuoteLimit && quoted.size() <= kLogQuoteLimit) return quoted;
    size_t cut = std::min(kLogQuoteLimit, quoted.size());
    while (cut > 0 && cut < quoted.size() && (static_cast<unsigned char>(quoted[cut]) & 0xC0) == 0x80) --cut;
    quoted.resize(cut);
    return quoted + "\u2026 (" + std::to_string(full) + " bytes)";
}

std::optional<std::vector<std::string>> Builder::stringsOf(ValueView array) {
    if (!array.isArray()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(array.count());
    for (ValueView v : array.elements()) {
        if (const auto s = v.asString()) out.emplace_back(*s);
    }
    return out;
}

std::string Builder::joined(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ", ";
        out += parts[i];
    }
    return out;
}

std::optional<std::string> Builder::joinedStringsOf(ValueView array) {
    if (!array.isArray()) return std::nullopt;
    // Measured first, so that the text is made once at its final size: grown name by name, it was
    // made again several times for every movie of a list.
    size_t names = 0;
    size_t size = 0;
    for (ValueView v : array.elements()) {
        if (const auto s = v.asString()) {
            size += s->size();
            ++names;
        }
    }
    if (names == 0) return std::nullopt;
    std::optional<std::string> out(std::in_place);
    out->reserve(size + 2 * (names - 1));
    bool first = true;
    for (ValueView v : array.elements()) {
        const auto s = v.asString();
        if (!s) continue;
        if (!first) out->append(", ");
        out->append(*s);
        first = false;
    }
    return out;
}
