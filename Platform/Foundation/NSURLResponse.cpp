/*
 * Turns raw header fields into the values a response reports: MIME type, charset, length, file
 * name and status wording. An HTTP response parses its fields once, while it is being constructed,
 * and then keeps the map for later lookups. Missing or unusable fields give an empty optional or
 * -1 rather than an error.
 */
#include "Foundation/NSURLResponse.h"

#include "Foundation/NSString.h"

#include <charconv>

namespace {

// Returns a view into the caller's text, so the result is valid only as long as that text is.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The whole trimmed value must be one non-negative number that fits 64 bits: " 42 " gives 42,
// while "42, 42", "-1", "12x" and an overflowing number give -1.
int64_t contentLength(const NSHTTPHeaderFields& headers) {
    auto it = headers.find("Content-Length");
    if (it == headers.end()) return -1;
    auto text = trim(it->second);
    int64_t length = -1;
    // from_chars doesn't skip leading blanks, hence the trim. It stops at the first non-digit
    // without an error, so the end is checked as well.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec != std::errc() || end != text.data() + text.size() || length < 0) return -1;
    return length;
}

}  // namespace

// A null URL, an empty last component and the bare root "/" all lead to the fallback name.
std::string NSURLResponse::suggestedFilename() const {
    if (url_) {
        auto last = url_->lastPathComponent();
        if (!last.empty() && last != "/") return last;
    }
    return "Unknown";
}

// Splits the value at semicolons: the first piece is the MIME type, the rest are parameters.
// `Text/HTML; Charset="UTF-8"` gives "text/html" and "utf-8". If several charsets are named, the
// last non-empty one is kept.
NSHTTPURLResponse::ContentType NSHTTPURLResponse::contentTypeOf(const NSHTTPHeaderFields& headers) {
    ContentType result;
    auto it = headers.find("Content-Type");
    if (it == headers.end()) return result;
    std::string_view value = it->second;
    auto semicolon = value.find(';');
    // Without a semicolon the count is npos, and substr takes the whole value.
    auto mime = trim(value.substr(0, semicolon));
    if (!mime.empty()) result.mime = NSString::asciiLowercaseString(mime);
    while (semicolon != std::string_view::npos) {
        // The next semicolon is searched for only after the prefix is cut, so its position counts
        // from the shortened view. It is updated before the `continue` below, which lets the loop
        // end.
        value.remove_prefix(semicolon + 1);
        semicolon = value.find(';');
        auto param = trim(value.substr(0, semicolon));
        auto eq = param.find('=');
        if (eq == std::string_view::npos || NSString::asciiLowercaseString(trim(param.substr(0, eq))) != "charset")
            continue;
        auto charset = trim(param.substr(eq + 1));
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
            charset = charset.substr(1, charset.size() - 2);
        if (!charset.empty()) result.charset = NSString::asciiLowercaseString(charset);
    }
    return result;
}

NSHTTPURLResponse::NSHTTPURLResponse(std::shared_ptr<const NSURL> url, int statusCode, NSHTTPHeaderFields headers)
    : NSHTTPURLResponse(std::move(url), statusCode, std::move(headers), contentTypeOf(headers)) {}

// The base class is initialised before headers_, so contentLength reads the fields before they are
// moved into the member.
NSHTTPURLResponse::NSHTTPURLResponse(std::shared_ptr<const NSURL> url, int statusCode, NSHTTPHeaderFields&& headers,
                                     ContentType contentType)
    : NSURLResponse(std::move(url), std::move(contentType.mime), contentLength(headers), std::move(contentType.charset)),
      statusCode_(statusCode),
      headers_(std::move(headers)) {}

std::shared_ptr<NSHTTPURLResponse> NSHTTPURLResponse::initWithURL_statusCode_HTTPVersion_headerFields(
    std::shared_ptr<const NSURL> url, int statusCode, std::string_view, NSHTTPHeaderFields headers) {
    // A response needs a URL, and without one the result is null. The HTTP version isn't kept.
    if (!url) return nullptr;
    return std::make_shared<NSHTTPURLResponse>(std::move(url), statusCode, std::move(headers));
}

std::optional<std::string> NSHTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const {
    auto it = headers_.find(field);
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

// Listed codes have their own wording and others take that of their range: 404 is "not found", 418
// "client error".
std::string NSHTTPURLResponse::localizedStringForStatusCode(int statusCode) {
    switch (statusCode) {
        case 200: return "no error";
        case 201: return "created";
        case 204: return "no content";
        case 206: return "partial content";
        case 301: return "moved permanently";
        case 302: return "found";
        case 304: return "not modified";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 403: return "forbidden";
        case 404: return "not found";
        case 500: return "internal server error";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        default: break;
    }
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    return "server error";
}
