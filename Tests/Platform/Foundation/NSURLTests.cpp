#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSURL.h"
#include "Foundation/NSURLComponents.h"

namespace {

using Opt = std::optional<std::string>;

struct ComponentCase {
    const char* text;
    Opt scheme, host;
    std::optional<int> port;
    Opt user, password;
    std::string path;
    Opt query, fragment;
    std::string lastPathComponent;
    std::string pathExtension;
};

TEST(NSURL, ComponentsOfValidURLs) {
    const ComponentCase cases[] = {
        {"http://example.com", "http", "example.com", {}, {}, {}, "", {}, {}, "", ""},
        {"http://example.com/", "http", "example.com", {}, {}, {}, "/", {}, {}, "/", ""},
        {"https://u:p%40ss@Host.example:8080/a/b%20c.json?x=1&y=%41#frag", "https", "Host.example", 8080, "u", "p@ss",
         "/a/b c.json", "x=1&y=%41", "frag", "b c.json", "json"},
        {"http://h/dir/", "http", "h", {}, {}, {}, "/dir", {}, {}, "dir", ""},
        {"http://[::1]:9/x.tar.gz", "http", "::1", 9, {}, {}, "/x.tar.gz", {}, {}, "x.tar.gz", "gz"},
        {"http://h:/p?", "http", "h", {}, {}, {}, "/p", "", {}, "p", ""},
        {"file:///tmp/a.txt", "file", {}, {}, {}, {}, "/tmp/a.txt", {}, {}, "a.txt", "txt"},
        {"tel://5551234", "tel", "5551234", {}, {}, {}, "", {}, {}, "", ""},
        {"mailto:someone@example.com", "mailto", {}, {}, {}, {}, "someone@example.com", {}, {}, "someone@example.com",
         "com"},
        {"moviebrowser://tab/favorites", "moviebrowser", "tab", {}, {}, {}, "/favorites", {}, {}, "favorites", ""},
        {"/relative/path.png", {}, {}, {}, {}, {}, "/relative/path.png", {}, {}, "path.png", "png"},
        {"a/.hidden", {}, {}, {}, {}, {}, "a/.hidden", {}, {}, ".hidden", ""},
        {"#only-fragment", {}, {}, {}, {}, {}, "", {}, "only-fragment", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = NSURL::URLWithString(c.text);
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->password(), c.password);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
        EXPECT_EQ(url->lastPathComponent(), c.lastPathComponent);
        EXPECT_EQ(url->pathExtension(), c.pathExtension);
    }
}

TEST(NSURL, RejectsTextAURLCannotHold) {
    const char* invalid[] = {
        "",
        "http://example.com/a b",
        " http://example.com",
        "http://example.com/\xC3\xA9",
        "http://example.com/<tag>",
        "http://example.com/\"q\"",
        "http://example.com/{x}",
        "http://example.com/a|b",
        "http://example.com/a\\b",
        "http://example.com/%zz",
        "http://example.com/%4",
        "http://example.com/a#b#c",
        "http://host:port/",
        "http://host:1234567/",
        "http://[::1/",
        "http://example.com/a[1]",
        "http://example.com/\t",
        "http://example.com/\n",
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        EXPECT_EQ(NSURL::URLWithString(text), nullptr);
    }
}

// The quick check answers exactly what parsing does, for paths of their own (read in one pass) and
// for every other reference (parsed).
TEST(NSURL, ValidReferenceCheckAgreesWithParsing) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"/", true},
        {"/posters/m1/poster.jpg", true},
        {"/a.jpg?w=1&h=2", true},
        {"/a?b?c", true},
        {"/a#b?c", true},
        {"/a?b#c?d", true},
        {"/a.jpg#", true},
        {"/a%41.jpg", true},
        {"/a%4a%4A", true},
        {"/%41", true},
        {"/!$&'()*+,;=:@-._~", true},
        {"/a#b#c", false},
        {"/##", false},
        {"/a%4", false},
        {"/a%4.jpg", false},
        {"/a%zz", false},
        {"/%", false},
        {"/a%", false},
        {"/[a].jpg", false},
        {"/a]", false},
        {"/a?w=[1]", false},
        {"/a#[f]", false},
        {"/a b.jpg", false},
        {"/a\x01.jpg", false},
        {"/caf\xc3\xa9.jpg", false},
        {"/a\"b", false},
        {"/a{b}", false},
        {"/a^b", false},
        {"/a|b", false},
        {"/a<b>", false},
        {"/a\\b", false},
        {"/a`b", false},
        {"/a\tb", false},
        // Not a path of its own: parsed in full.
        {"//cdn.example/a.jpg", true},
        {"//[::1/a.jpg", false},
        {"///a.jpg", true},
        {"http://h/a.jpg", true},
        {"http://h:port/", false},
        {"a/b", true},
        {"", true},
        {"#f", true},
        {"?q", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NSURL::isValidReference(c.text), c.valid);
        EXPECT_EQ(NSURL::parseView(c.text).has_value(), c.valid);
    }
    // Every single byte after a "/", and after a "/" that ends in a query or a fragment.
    for (int byte = 0; byte < 256; ++byte) {
        for (const std::string prefix : {"/", "/a?", "/a#"}) {
            const std::string text = prefix + static_cast<char>(byte) + "x";
            SCOPED_TRACE(byte);
            EXPECT_EQ(NSURL::isValidReference(text), NSURL::parseView(text).has_value()) << prefix;
        }
    }
}

TEST(NSURL, PathComponents) {
    EXPECT_EQ(NSURL::URLWithString("http://h/a//b/c/")->pathComponents(), (std::vector<std::string>{"/", "a", "b", "c"}));
    EXPECT_EQ(NSURL::URLWithString("http://h/")->pathComponents(), (std::vector<std::string>{"/"}));
    EXPECT_TRUE(NSURL::URLWithString("http://h")->pathComponents().empty());
    EXPECT_EQ(NSURL::URLWithString("tab:x/y")->pathComponents(), (std::vector<std::string>{"x", "y"}));
}

// RFC 3986 section 5.4 with the base "http://a/b/c/d;p?q".
TEST(NSURL, ResolvesReferencesAgainstABase) {
    std::shared_ptr<const NSURL> base = NSURL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_NE(base, nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (const auto& [reference, expected] : cases) {
        SCOPED_TRACE(reference);
        auto url = NSURL::URLWithString_relativeToURL(reference, base);
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(url->absoluteString(), expected);
        EXPECT_EQ(url->relativeString(), reference);
        EXPECT_EQ(url->baseURL(), base);
        EXPECT_EQ(url->absoluteURL()->absoluteString(), expected);
        EXPECT_EQ(url->absoluteURL()->baseURL(), nullptr);
    }
    EXPECT_EQ(NSURL::URLWithString_relativeToURL("a b", base), nullptr);
    // A base with a host and no path gets a "/" before a relative path.
    EXPECT_EQ(NSURL::URLWithString_relativeToURL("x.json", NSURL::URLWithString("http://h"))->absoluteString(),
              "http://h/x.json");
    // Without a base the text is taken as it is, dot segments and all.
    EXPECT_EQ(NSURL::URLWithString_relativeToURL("http://h/a/../b", nullptr)->absoluteString(), "http://h/a/../b");
}

TEST(NSURL, EqualityFollowsTheTextAndTheBase) {
    auto a = NSURL::URLWithString("http://h/x?y=1");
    auto b = NSURL::URLWithString("http://h/x?y=1");
    auto c = NSURL::URLWithString("http://H/x?y=1");
    EXPECT_TRUE(a->isEqual(Value(b)));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(Value(c)));
    EXPECT_FALSE(a->isEqual(Value("http://h/x?y=1")));

    std::shared_ptr<const NSURL> base = NSURL::URLWithString("http://h/");
    auto relative = NSURL::URLWithString_relativeToURL("x?y=1", base);
    EXPECT_EQ(relative->absoluteString(), a->absoluteString());
    EXPECT_FALSE(relative->isEqual(Value(a)));  // same place, different text and base
    EXPECT_TRUE(relative->isEqualToURL(*NSURL::URLWithString_relativeToURL("x?y=1", NSURL::URLWithString("http://h/"))));
    EXPECT_TRUE(relative->absoluteURL()->isEqual(Value(a)));
}

TEST(NSURL, FileURLs) {
    auto file = NSURL::fileURLWithPath("/tmp/some dir/a#1.txt");
    EXPECT_EQ(file->absoluteString(), "file:///tmp/some%20dir/a%231.txt");
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(file->path(), "/tmp/some dir/a#1.txt");
    EXPECT_EQ(file->lastPathComponent(), "a#1.txt");
    EXPECT_FALSE(file->fragment().has_value());

    auto directory = NSURL::fileURLWithPath_isDirectory("/var/cache", true);
    EXPECT_EQ(directory->absoluteString(), "file:///var/cache/");
    EXPECT_TRUE(directory->hasDirectoryPath());
    EXPECT_EQ(NSURL::fileURLWithPath("/")->absoluteString(), "file:///");
    EXPECT_TRUE(NSURL::fileURLWithPath("relative.txt")->path().starts_with("/"));
    EXPECT_FALSE(NSURL::URLWithString("http://h/")->isFileURL());
    EXPECT_TRUE(NSURL::URLWithString("FILE:///x")->isFileURL());
}

TEST(NSURL, AppendingAndDeletingPathComponents) {
    const std::tuple<const char*, const char*, const char*> appends[] = {
        {"http://h", "a b", "http://h/a%20b"},
        {"http://h/", "x.json", "http://h/x.json"},
        {"http://h/dir?q=1#f", "50%?.txt", "http://h/dir/50%25%3F.txt?q=1#f"},
        {"http://h/dir/", "sub/file", "http://h/dir/sub/file"},
        {"file:///tmp", "c.plist", "file:///tmp/c.plist"},
    };
    for (const auto& [base, component, expected] : appends) {
        SCOPED_TRACE(base);
        auto url = NSURL::URLWithString(base)->URLByAppendingPathComponent(component);
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(url->absoluteString(), expected);
        EXPECT_NE(NSURL::URLWithString(url->absoluteString()), nullptr);
    }
    auto appended = NSURL::URLWithString("http://h/dir")->URLByAppendingPathComponent("50%?.txt");
    EXPECT_EQ(appended->lastPathComponent(), "50%?.txt");

    EXPECT_EQ(NSURL::URLWithString("http://h/a/b.txt")->URLByDeletingLastPathComponent()->absoluteString(), "http://h/a/");
    EXPECT_EQ(NSURL::URLWithString("http://h/a/b/")->URLByDeletingLastPathComponent()->absoluteString(), "http://h/a/");
}

TEST(NSURLEncoding, EncodesAndDecodes) {
    using NSURLEncoding::Allowed;
    EXPECT_EQ(NSURLEncoding::percentEncode("a b/c?d&e=f+g~", Allowed::Unreserved), "a%20b%2Fc%3Fd%26e%3Df%2Bg~");
    EXPECT_EQ(NSURLEncoding::percentEncode("a b/c?d&e=f+g", Allowed::QueryItem), "a%20b/c?d%26e%3Df+g");
    EXPECT_EQ(NSURLEncoding::percentEncode("\xC3\xA9", Allowed::Path), "%C3%A9");
    EXPECT_EQ(NSURLEncoding::percentDecode("%C3%a9%20x"), "\xC3\xA9 x");
    EXPECT_EQ(NSURLEncoding::percentDecode("bad%2"), std::nullopt);
    EXPECT_EQ(NSURLEncoding::percentDecode("bad%g0"), std::nullopt);
}

TEST(NSURLComponents, ReadsAndRebuildsAURL) {
    auto components = NSURLComponents::componentsWithString("https://h.example:81/p%20q?a=1&b&c=x%26y#frag");
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(components->scheme(), "https");
    EXPECT_EQ(components->host(), "h.example");
    EXPECT_EQ(components->port(), 81);
    EXPECT_EQ(components->path(), "/p q");
    EXPECT_EQ(components->percentEncodedQuery(), "a=1&b&c=x%26y");
    EXPECT_EQ(components->query(), "a=1&b&c=x&y");
    auto items = components->queryItems();
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(*items, (std::vector<NSURLQueryItem>{{"a", "1"}, {"b", std::nullopt}, {"c", "x&y"}}));

    components->setScheme("http");
    components->setQueryItems(std::vector<NSURLQueryItem>{{"q", "a b&c=d"}, {"flag", std::nullopt}, {"e", ""}});
    components->setPercentEncodedFragment(std::nullopt);
    EXPECT_EQ(components->URL()->absoluteString(), "http://h.example:81/p%20q?q=a%20b%26c%3Dd&flag&e=");

    components->setQueryItems(std::nullopt);
    components->setPort(std::nullopt);
    EXPECT_EQ(components->string(), "http://h.example/p%20q");

    EXPECT_EQ(NSURLComponents::componentsWithString("http://a b"), nullptr);
}

TEST(NSURLComponents, BuildsFromParts) {
    auto components = NSURLComponents::components();
    components->setScheme("http");
    components->setHost("example.com");
    components->setPath("/movies/a b.json");
    components->setQuery("title=x y");
    EXPECT_EQ(components->URL()->absoluteString(), "http://example.com/movies/a%20b.json?title=x%20y");

    components->setPath("no-leading-slash");
    EXPECT_EQ(components->URL(), nullptr);  // a path after a host must begin with "/"

    auto relative = NSURL::URLWithString_relativeToURL("x?y=1", NSURL::URLWithString("http://h/d/"));
    EXPECT_EQ(NSURLComponents::componentsWithURL_resolvingAgainstBaseURL(*relative, true)->string(), "http://h/d/x?y=1");
    EXPECT_EQ(NSURLComponents::componentsWithURL_resolvingAgainstBaseURL(*relative, false)->string(), "x?y=1");
}

}  // namespace
