#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

// One name/value pair of a query; a missing value is an item written without '='.
struct NSURLQueryItem {
    std::string name;
    std::optional<std::string> value;

    static NSURLQueryItem queryItemWithName_value(std::string name, std::optional<std::string> value) {
        return {std::move(name), std::move(value)};
    }
    bool operator==(const NSURLQueryItem&) const = default;
};

// A URL taken apart for editing. The plain getters and setters work on decoded text and escape what
// the component cannot hold; the percentEncoded ones take and give the text as it sits in the URL.
class NSURLComponents : public NSObject {
public:
    static std::shared_ptr<NSURLComponents> components() { return std::make_shared<NSURLComponents>(); }
    // nullptr when the text is not a URL. With resolve, a relative URL is taken apart in its
    // absolute form; otherwise only its own text is.
    static std::shared_ptr<NSURLComponents> componentsWithURL_resolvingAgainstBaseURL(const NSURL& url, bool resolve);
    static std::shared_ptr<NSURLComponents> componentsWithString(std::string_view string);

    std::optional<std::string> scheme() const { return parts_.scheme; }
    void setScheme(std::optional<std::string> scheme) { parts_.scheme = std::move(scheme); }
    std::optional<std::string> user() const;
    void setUser(const std::optional<std::string>& user);
    std::optional<std::string> password() const;
    void setPassword(const std::optional<std::string>& password);
    std::optional<std::string> host() const;
    void setHost(const std::optional<std::string>& host);
    std::optional<int> port() const;
    void setPort(std::optional<int> port);
    std::string path() const;
    void setPath(std::string_view path);
    std::optional<std::string> query() const;
    void setQuery(const std::optional<std::string>& query);
    std::optional<std::string> fragment() const;
    void setFragment(const std::optional<std::string>& fragment);

    std::optional<std::string> percentEncodedHost() const { return parts_.host; }
    std::string percentEncodedPath() const { return parts_.path; }
    void setPercentEncodedPath(std::string path) { parts_.path = std::move(path); }
    std::optional<std::string> percentEncodedQuery() const { return parts_.query; }
    void setPercentEncodedQuery(std::optional<std::string> query) { parts_.query = std::move(query); }
    std::optional<std::string> percentEncodedFragment() const { return parts_.fragment; }
    void setPercentEncodedFragment(std::optional<std::string> fragment) { parts_.fragment = std::move(fragment); }

    // The query split at '&' and each item at its first '=', decoded; nullopt when there is no query.
    std::optional<std::vector<NSURLQueryItem>> queryItems() const;
    // Writes the items encoded ('&' and '=' inside names and values escaped); nullopt removes the query.
    void setQueryItems(const std::optional<std::vector<NSURLQueryItem>>& items);

    // The URL the components describe; nullptr when they cannot form one (a path not starting with
    // '/' after a host, or text that does not parse).
    std::shared_ptr<NSURL> URL() const;
    std::string string() const { return parts_.toString(); }

private:
    NSURL::Parts parts_;
};
