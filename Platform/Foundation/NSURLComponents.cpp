/*
 * Keeps an editable URL as one set of parts that stay percent-encoded: plain getters decode on
 * each call, and plain setters encode before they store. Text comes in through NSURL::parse and
 * goes out through URL(), which joins the parts and parses the result again. The setters don't
 * check that the parts fit together, so a bad combination shows only as nullptr from URL(). A
 * present host, even an empty one, is what marks an authority.
 */
#include "Foundation/NSURLComponents.h"

#include <charconv>

using NSURLEncoding::Allowed;

namespace {

// Malformed escapes give back the raw text, so a present input always yields a present result;
// queryItems dereferences on that basis.
std::optional<std::string> decoded(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return NSURLEncoding::percentDecode(*text).value_or(*text);
}

std::optional<std::string> encoded(const std::optional<std::string>& text, Allowed allowed) {
    if (!text) return std::nullopt;
    return NSURLEncoding::percentEncode(*text, allowed);
}

}  // namespace

std::shared_ptr<NSURLComponents> NSURLComponents::componentsWithURL_resolvingAgainstBaseURL(const NSURL& url,
                                                                                            bool resolve) {
    return componentsWithString(resolve ? url.absoluteString() : url.relativeString());
}

std::shared_ptr<NSURLComponents> NSURLComponents::componentsWithString(std::string_view string) {
    auto parts = NSURL::parse(string);
    if (!parts) return nullptr;
    auto components = std::make_shared<NSURLComponents>();
    components->parts_ = std::move(*parts);
    return components;
}

std::optional<std::string> NSURLComponents::user() const { return decoded(parts_.user); }
void NSURLComponents::setUser(const std::optional<std::string>& user) {
    parts_.user = encoded(user, Allowed::UserInfo);
    // User text needs an authority to sit in, so an absent host becomes empty text. Clearing the
    // user later leaves that host in place.
    if (parts_.user && !parts_.host) parts_.host = "";
}

std::optional<std::string> NSURLComponents::password() const { return decoded(parts_.password); }
void NSURLComponents::setPassword(const std::optional<std::string>& password) {
    parts_.password = encoded(password, Allowed::UserInfo);
    if (parts_.password && !parts_.user) parts_.user = "";
    if (parts_.password && !parts_.host) parts_.host = "";
}

std::optional<std::string> NSURLComponents::host() const {
    if (!parts_.host) return std::nullopt;
    std::string_view host = *parts_.host;
    // "[::1]" is answered as "::1". The size test also keeps front() and back() off an empty host.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return NSURLEncoding::percentDecode(host).value_or(std::string(host));
}

void NSURLComponents::setHost(const std::optional<std::string>& host) {
    // Finding a ':' proves the text is not empty, so front() may be read. "::1" is stored as
    // "[::1]", while text already in brackets goes through the encoder, which keeps brackets and
    // colons.
    if (host && host->find(':') != std::string::npos && host->front() != '[') {
        parts_.host = "[" + *host + "]";  // an IPv6 literal
    } else {
        parts_.host = encoded(host, Allowed::Host);
    }
}

std::optional<int> NSURLComponents::port() const {
    if (!parts_.port) return std::nullopt;
    int value = 0;
    // With no digits to read, value stays 0, so an empty port text answers 0, not nullopt.
    std::from_chars(parts_.port->data(), parts_.port->data() + parts_.port->size(), value);
    return value;
}

void NSURLComponents::setPort(std::optional<int> port) {
    if (port && *port >= 0) {
        parts_.port = std::to_string(*port);
        if (!parts_.host) parts_.host = "";
    } else {
        parts_.port.reset();
    }
}

std::string NSURLComponents::path() const { return NSURLEncoding::percentDecode(parts_.path).value_or(parts_.path); }
// Takes decoded text: a '%' is itself escaped, so "a%20b" is stored as "a%2520b".
void NSURLComponents::setPath(std::string_view path) { parts_.path = NSURLEncoding::percentEncode(path, Allowed::Path); }

std::optional<std::string> NSURLComponents::query() const { return decoded(parts_.query); }
// '&' and '=' pass unescaped here and act as separators; setQueryItems escapes them.
void NSURLComponents::setQuery(const std::optional<std::string>& query) { parts_.query = encoded(query, Allowed::Query); }

std::optional<std::string> NSURLComponents::fragment() const { return decoded(parts_.fragment); }
void NSURLComponents::setFragment(const std::optional<std::string>& fragment) {
    parts_.fragment = encoded(fragment, Allowed::Query);
}

std::optional<std::vector<NSURLQueryItem>> NSURLComponents::queryItems() const {
    if (!parts_.query) return std::nullopt;
    std::vector<NSURLQueryItem> items;
    std::string_view query = *parts_.query;
    // An empty query gives an empty list; the loop would otherwise produce one nameless item.
    if (query.empty()) return items;
    while (true) {
        auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        auto eq = item.find('=');
        NSURLQueryItem entry;
        // Decoding follows splitting, so an escaped "%26" stays inside its item. "a=1&b&c=x=y"
        // gives a with "1", b without a value, and c with "x=y".
        entry.name = *decoded(std::string(item.substr(0, eq)));
        if (eq != std::string_view::npos) entry.value = decoded(std::string(item.substr(eq + 1)));
        items.push_back(std::move(entry));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

void NSURLComponents::setQueryItems(const std::optional<std::vector<NSURLQueryItem>>& items) {
    if (!items) {
        parts_.query.reset();
        return;
    }
    std::string query;
    for (const auto& item : *items) {
        // The address test covers a first item that wrote nothing: an empty name without value,
        // then "a", must give "&a".
        if (!query.empty() || &item != &items->front()) query.push_back('&');
        query.append(NSURLEncoding::percentEncode(item.name, Allowed::QueryItem));
        if (item.value) query.append("=").append(NSURLEncoding::percentEncode(*item.value, Allowed::QueryItem));
    }
    parts_.query = std::move(query);
}

std::shared_ptr<NSURL> NSURLComponents::URL() const {
    // Without a leading '/', the path would run into the host when joined.
    if (parts_.hasAuthority() && !parts_.path.empty() && parts_.path[0] != '/') return nullptr;
    std::string text = parts_.toString();
    if (text.empty()) return nullptr;
    return NSURL::URLWithString(text);
}
