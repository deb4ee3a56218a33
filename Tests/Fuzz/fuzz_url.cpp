// URL parsing, resolution and rebuilding must answer a URL or nullptr for any text, never crash,
// and a URL's absolute string must read back as the same URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Foundation/NSURL.h"
#include "Foundation/NSURLComponents.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void exercise(const NSURL& url) {
    (void)url.scheme();
    (void)url.host();
    (void)url.port();
    (void)url.user();
    (void)url.password();
    (void)url.path();
    (void)url.query();
    (void)url.fragment();
    (void)url.lastPathComponent();
    (void)url.pathComponents();
    (void)url.pathExtension();
    (void)url.isFileURL();
    auto again = NSURL::URLWithString(url.absoluteString());
    check(!url.absoluteString().empty() ? again != nullptr : true);
    if (again) check(again->absoluteString() == url.absoluteString());
    auto appended = url.URLByAppendingPathComponent("x y");
    check(appended && NSURL::URLWithString(appended->absoluteString()) != nullptr);
    (void)url.URLByDeletingLastPathComponent();
    if (auto components = NSURLComponents::componentsWithURL_resolvingAgainstBaseURL(url, true)) {
        (void)components->queryItems();
        components->setQueryItems(components->queryItems());
        (void)components->URL();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first line is a base, the rest a reference to resolve against it.
    auto newline = text.find('\n');
    std::string_view first = text.substr(0, newline);
    std::string_view second = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

    std::shared_ptr<const NSURL> base = NSURL::URLWithString(first);
    if (base) exercise(*base);
    if (auto relative = NSURL::URLWithString_relativeToURL(second, base)) {
        exercise(*relative);
        check(relative->absoluteURL() != nullptr);
    }
    (void)NSURLEncoding::percentDecode(text);
    (void)NSURLEncoding::percentEncode(text, NSURLEncoding::Allowed::QueryItem);
    return 0;
}
