#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"

// Percent-encoding helpers shared by the URL classes.
namespace NSURLEncoding {

// Which characters stay as they are; every other byte becomes %XX.
enum class Allowed {
    Unreserved,     // ALPHA DIGIT - . _ ~
    PathComponent,  // a single path segment: unreserved, sub-delims, ':' '@'
    Path,           // PathComponent plus '/'
    QueryItem,      // a query name or value: Query without '&' and '=' ('+' stays, as the platform leaves it)
    Query,          // query or fragment text: unreserved, sub-delims, ':' '@' '/' '?'
    UserInfo,       // unreserved, sub-delims except ':', plus nothing else
    Host,           // unreserved, sub-delims, '[' ']' ':'
};

std::string percentEncode(std::string_view text, Allowed allowed);
// Decodes %XX escapes; nullopt when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace NSURLEncoding

// A parsed URL (RFC 3986), immutable. Made by URLWithString (nullptr for text a URL cannot hold:
// spaces, non-ASCII, control characters, '<' '>' '"' '{' '}' '|' '\' '^' '`', bad %-escapes, a
// second '#', a non-numeric port), by resolution against a base, or from a file path.
// Component getters answer as the platform does: the scheme, host, user and password are empty
// optionals when the URL has none; path, user, password and host are percent-decoded; query and
// fragment are left encoded.
class NSURL : public NSObject {
public:
    static std::shared_ptr<NSURL> URLWithString(std::string_view string);
    // Resolves string against base (RFC 3986 section 5, dot segments removed). An empty string
    // answers a URL equal in location to the base; a null base is URLWithString.
    static std::shared_ptr<NSURL> URLWithString_relativeToURL(std::string_view string,
                                                              const std::shared_ptr<const NSURL>& base);
    // "file://" URL of an absolute path (a relative path is taken from the working directory).
    static std::shared_ptr<NSURL> fileURLWithPath(std::string_view path);
    static std::shared_ptr<NSURL> fileURLWithPath_isDirectory(std::string_view path, bool isDirectory);

    // The text given at creation, and the base it is relative to (nullptr for an absolute URL).
    const std::string& relativeString() const { return relative_; }
    std::shared_ptr<const NSURL> baseURL() const { return base_; }
    // The resolved URL as text; for a URL without base the text it was made from.
    const std::string& absoluteString() const { return base_ ? absolute_ : relative_; }
    std::shared_ptr<NSURL> absoluteURL() const;

    std::optional<std::string> scheme() const;
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // Decoded path with a trailing '/' dropped (except for "/"); "" when there is none.
    std::string path() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;
    // The encoded path exactly as it appears in the absolute string.
    const std::string& percentEncodedPath() const { return parts_.path; }

    std::string lastPathComponent() const;
    std::vector<std::string> pathComponents() const;
    std::string pathExtension() const;
    bool isFileURL() const;
    bool hasDirectoryPath() const { return !parts_.path.empty() && parts_.path.back() == '/'; }

    // Appends one decoded component to the path (escaping what a path segment cannot hold),
    // keeping the query and fragment.
    std::shared_ptr<NSURL> URLByAppendingPathComponent(std::string_view component) const;
    std::shared_ptr<NSURL> URLByDeletingLastPathComponent() const;

    // Equal when the relative strings and the bases are equal, as the platform compares them.
    bool isEqualToURL(const NSURL& other) const;
    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override { return absoluteString(); }

    // The parsed pieces of a URL, each still percent-encoded; a missing piece is an empty optional.
    struct Parts {
        std::optional<std::string> scheme;
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::optional<std::string> host;  // present whenever the URL has an authority ("//")
        std::optional<std::string> port;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;

        // RFC 3986 section 5.3 recomposition.
        std::string toString() const;
        bool hasAuthority() const { return host.has_value(); }
    };
    // The same pieces as views into the text they were read from (which must outlive them), for
    // checking a link without making anything.
    struct PartsView {
        std::optional<std::string_view> scheme;
        std::optional<std::string_view> user;
        std::optional<std::string_view> password;
        std::optional<std::string_view> host;
        std::optional<std::string_view> port;
        std::string_view path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };
    // Splits text into parts; nullopt when it is not a valid URL reference.
    static std::optional<Parts> parse(std::string_view text);
    static std::optional<PartsView> parseView(std::string_view text);
    // Why URLWithString refuses text, for a message: the first character a URL cannot hold and where
    // ("a space at character 12: write it as %20"; a letter outside ASCII in a host is to be written in
    // its ASCII form), a '%' without two hexadecimal digits, a second '#', a bracket outside an IPv6
    // host and where it stands, a host's bracket left open, a host with a ':' outside brackets, or a
    // port that is not digits (at most five). Empty when text is a URL.
    static std::string reasonTextIsNoURL(std::string_view text);
    // Text a URL was refused for, as a message shows it: its control characters and bytes that are not
    // UTF-8 percent-encoded, so that the message neither drives the terminal nor is itself no text.
    static std::string textShownInMessage(std::string_view text);
    // Whether parseView would answer text, without splitting it: a path beginning with one "/" (a feed's
    // link on its host, checked for every poster of a list) is read in a single pass.
    static bool isValidReference(std::string_view text);
    // The canonical form of a host setting: "127.0.0.1:8642" gives "http://127.0.0.1:8642",
    // "HTTPS://Example.com/" gives "https://Example.com". Nothing for text that is not an http or https
    // URL made of a host and an optional port.
    static std::optional<std::string> normalizedHTTPHost(std::string_view text);
    const Parts& parts() const { return parts_; }

    // Use the factories; public only for std::make_shared.
    NSURL(std::string relative, std::shared_ptr<const NSURL> base, Parts resolved);

private:
    std::string relative_;
    std::shared_ptr<const NSURL> base_;
    Parts parts_;
    std::string absolute_;  // only for a URL with a base
};
