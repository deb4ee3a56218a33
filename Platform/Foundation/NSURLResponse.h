#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLRequest.h"

// What came back for a load: the final URL (after redirects), the MIME type and text encoding
// named by the server, and the announced length (-1 when unknown).
class NSURLResponse : public NSObject {
public:
    NSURLResponse(std::shared_ptr<const NSURL> url, std::optional<std::string> mimeType, int64_t expectedContentLength,
                  std::optional<std::string> textEncodingName)
        : url_(std::move(url)),
          mimeType_(std::move(mimeType)),
          expectedContentLength_(expectedContentLength),
          textEncodingName_(std::move(textEncodingName)) {}

    const std::shared_ptr<const NSURL>& URL() const { return url_; }
    const std::optional<std::string>& MIMEType() const { return mimeType_; }
    int64_t expectedContentLength() const { return expectedContentLength_; }
    const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }
    // The last path component of the URL, or "Unknown".
    std::string suggestedFilename() const;

private:
    std::shared_ptr<const NSURL> url_;
    std::optional<std::string> mimeType_;
    int64_t expectedContentLength_;
    std::optional<std::string> textEncodingName_;
};

// An HTTP response: the status code and the header fields (looked up without regard to case;
// repeated fields are joined with ", ").
class NSHTTPURLResponse : public NSURLResponse {
public:
    // The MIME type, encoding and length are read from the headers.
    NSHTTPURLResponse(std::shared_ptr<const NSURL> url, int statusCode, NSHTTPHeaderFields headers);

    static std::shared_ptr<NSHTTPURLResponse> initWithURL_statusCode_HTTPVersion_headerFields(
        std::shared_ptr<const NSURL> url, int statusCode, std::string_view httpVersion, NSHTTPHeaderFields headers);

    int statusCode() const { return statusCode_; }
    const NSHTTPHeaderFields& allHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // "not found", "internal server error"... as the platform words them in lower case.
    static std::string localizedStringForStatusCode(int statusCode);

private:
    // The MIME type and encoding named by the Content-Type field.
    struct ContentType {
        std::optional<std::string> mime;
        std::optional<std::string> charset;
    };
    static ContentType contentTypeOf(const NSHTTPHeaderFields& headers);
    // Binds the fields without moving them, so the content type is read from them before they move.
    NSHTTPURLResponse(std::shared_ptr<const NSURL> url, int statusCode, NSHTTPHeaderFields&& headers,
                      ContentType contentType);

    int statusCode_;
    NSHTTPHeaderFields headers_;
};
