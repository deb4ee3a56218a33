/*
 * Checks the NSURL helpers against literal URLs, a local HTTP server and real files in a temporary
 * directory. The first tests turn query text into dictionaries and back, then build URLs and
 * extract identifiers from them. The file tests share a fixture that creates files and hands out
 * their URLs, and they look at the effects from outside, through raw extended attribute calls and
 * competing flock attempts. Coordination runs on helper threads that are joined before the test
 * reads the variables their accessors set.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "Utilities/NSURL+QVAdditions.h"

using namespace NSURL_QVAdditions;

namespace {

// Reports unparsable text as a failure but still returns the pointer. The text must therefore be a
// valid URL, because callers dereference the result at once.
std::shared_ptr<NSURL> url(const char* text) {
    auto u = NSURL::URLWithString(text);
    EXPECT_TRUE(u) << text;
    return u;
}

TEST(NSURLQVAdditions, QueryTextToDictionary) {
    // Three kinds of missing value are kept apart: "b=" gives an empty string, "c" without an
    // equals sign gives the null object, and "bad=%zz" is left out because it cannot be decoded.
    // Of "d=x=y" only the part between the first two equals signs remains, and the later a
    // replaces the earlier one.
    const Value parsed = percentEncodedStringToDictionary("a=1&b=&c&d=x=y&e%20f=g%20h&a=2&bad=%zz");
    const Value expected = Value::dictionary({{"a", "2"}, {"b", ""}, {"c", Value()}, {"d", "x"}, {"e f", "g h"}});
    EXPECT_EQ(parsed, expected);
    // The check is fatal because the next line dereferences this pointer.
    ASSERT_NE(parsed.asDictionary(), nullptr);
    EXPECT_TRUE(parsed.asDictionary()->contains("c"));  // present, with the null object
    EXPECT_EQ(percentEncodedStringToDictionary("").count(), 0u);
    // Empty text gives an empty dictionary and not the null value.
    EXPECT_TRUE(percentEncodedStringToDictionary("").isDictionary());
}

TEST(NSURLQVAdditions, DictionaryToQueryText) {
    // A null value is written as a bare key without an equals sign, the form that parsing turns
    // back into null. Slashes and ampersands in values are escaped, so they cannot be taken for
    // delimiters.
    EXPECT_EQ(dictionaryToEscapedQueryString(Value::dictionary({{"a b", "c&d"}, {"flag", Value()}, {"z", "1/2"}})),
              "a%20b=c%26d&flag&z=1%2F2");
    EXPECT_EQ(dictionaryToEscapedQueryString(Value(Value::Dictionary())), "");
    const Value roundTrip = Value::dictionary({{"q", "Amélie & Nino"}, {"x", "="}});
    EXPECT_EQ(percentEncodedStringToDictionary(dictionaryToEscapedQueryString(roundTrip)), roundTrip);
}

TEST(NSURLQVAdditions, AppendingToQueryAndFragment) {
    // The existing query is merged with the new values, not just extended: a=1 gives way to a=9, b
    // survives, and the pairs come out in key order instead of the order in the URL. The fragment
    // stays behind the query.
    const auto query = URLByAppendingQueryString(*url("http://h.example/p?b=2&a=1#top"),
                                                 Value::dictionary({{"c", "3 4"}, {"a", "9"}}));
    ASSERT_TRUE(query);
    EXPECT_EQ(query->absoluteString(), "http://h.example/p?a=9&b=2&c=3%204#top");
    const auto fresh = URLByAppendingQueryString(*url("http://h.example/p"), Value::dictionary({{"k", "v"}}));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->absoluteString(), "http://h.example/p?k=v");
    // An empty dictionary must not leave a bare question mark at the end.
    const auto unchanged = URLByAppendingQueryString(*url("http://h.example/p"), Value(Value::Dictionary()));
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->absoluteString(), "http://h.example/p");
    // The fragment is treated as key and value text like a query, so x=1 gains y=2 while the real
    // query is untouched.
    const auto fragment = URLByAppendingHashString(*url("http://h.example/p?q=1#x=1"), Value::dictionary({{"y", "2"}}));
    ASSERT_TRUE(fragment);
    EXPECT_EQ(fragment->absoluteString(), "http://h.example/p?q=1#x=1&y=2");
}

TEST(NSURLQVAdditions, PathsAndSchemes) {
    EXPECT_EQ(href(*url("http://h.example/")), "");
    EXPECT_EQ(href(*url("http://h.example")), "");
    EXPECT_EQ(href(*url("http://h.example/movies/42")), "movies/42");
    EXPECT_EQ(unescapedPath(*url("http://h.example/a%20b/c")), "a b/c");
    // Only one leading slash is removed, so the second of the two stays.
    EXPECT_EQ(unescapedPath(*url("http://h.example//twice")), "/twice");

    // The word http also occurs in the query, where it must survive the change of scheme.
    const auto web = url("http://h.example/p?x=http");
    EXPECT_EQ(URLByReplacingWithScheme(web, "https")->absoluteString(), "https://h.example/p?x=http");
    const auto relative = url("movies/42");
    // This compares pointers: a URL without a scheme is handed back as the same object.
    EXPECT_EQ(URLByReplacingWithScheme(relative, "https"), relative);
}

TEST(NSURLQVAdditions, StoreIdentifiers) {
    // The id may come from a path part such as "id42" or from the id parameter, and in the third
    // row "id=abc" holds no number, so the path supplies 1. The sheet carries the remaining
    // parameters plus the id under its own key, and is nullopt when no id is found. The last row
    // sets the two lookups apart: with "/idaho?id=12" the sheet takes 12 while cleanUrlToStoreId
    // gives 0.
    const struct {
        const char* url;
        int64_t storeId, trackId;
        std::optional<Value> sheet;
    } cases[] = {
        {"https://store.example/movie/title/id42?mt=8", 42, 0,
         Value::dictionary({{"mt", "8"}, {SKStoreProductParameterBrivoItemIdentifier, 42}})},
        {"https://store.example/album?id=77&i=5&mt=1", 77, 5,
         Value::dictionary({{"i", "5"}, {"mt", "1"}, {SKStoreProductParameterBrivoItemIdentifier, 77}})},
        {"https://store.example/album/id1?id=abc&x=a=b", 1, 0,
         Value::dictionary({{"x", "a"}, {SKStoreProductParameterBrivoItemIdentifier, 1}})},
        {"https://store.example/album?mt=8&flag", 0, 0, std::nullopt},
        {"https://store.example/idaho?id=12", 0, 0,
         Value::dictionary({{SKStoreProductParameterBrivoItemIdentifier, 12}})},
    };
    for (const auto& c : cases) {
        const auto u = url(c.url);
        EXPECT_EQ(cleanUrlToStoreId(*u), c.storeId) << c.url;
        EXPECT_EQ(cleanUrlToStoreTrackId(*u), c.trackId) << c.url;
        EXPECT_EQ(storeSheetQueryDictionary(*u), c.sheet) << c.url;
    }
    // The value is percent-decoded, so %2F comes back as a slash.
    EXPECT_EQ(cleanUrlToEpisodeGuid(*url("https://p.example/feed?episodeGuid=abc%2Fdef&x=1")), "abc/def");
    EXPECT_EQ(cleanUrlToEpisodeGuid(*url("https://p.example/feed?x=1")), std::nullopt);
}

TEST(NSURLQVAdditions, LastModifiedDateByHeadRequest) {
    TestHTTPServer server;
    // Handlers registered with get also answer HEAD requests, which is what the function under
    // test sends.
    server.get("/dated", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
    });
    server.get("/obsolete", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Last-Modified", "Sunday, 06-Nov-94 08:49:37 GMT");
    });
    server.get("/garbled", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Last-Modified", "last tuesday");
    });
    server.serve("/undated", 200, "body");

    // This is 6 November 1994, 08:49:37 GMT, in seconds since 1970. Both header forms must give
    // it, so the two-digit year 94 has to be read as 1994.
    const NSDate moment = NSDate::dateWithTimeIntervalSince1970(784111777);
    EXPECT_EQ(lastModifiedDateOfResource(*url(server.url("/dated").c_str())), moment);
    EXPECT_EQ(lastModifiedDateOfResource(*url(server.url("/obsolete").c_str())), moment);
    EXPECT_EQ(lastModifiedDateOfResource(*url(server.url("/garbled").c_str())), std::nullopt);
    EXPECT_EQ(lastModifiedDateOfResource(*url(server.url("/undated").c_str())), std::nullopt);
    EXPECT_EQ(lastModifiedDateOfResource(*url(server.url("/missing").c_str())), std::nullopt);
    for (const auto& record : server.requests()) EXPECT_EQ(record.method, "HEAD");
    // A refused connection gives nullopt, just like a missing or unreadable header. It never
    // reaches the test server, so the method check above does not cover it.
    EXPECT_EQ(lastModifiedDateOfResource(*url("http://127.0.0.1:1/nothing")), std::nullopt);
}

TEST(NSURLQVAdditions, LastModifiedFormatterIsPerThread) {
    const auto mine = _lastModDateFormatter();
    EXPECT_EQ(_lastModDateFormatter(), mine);
    // The text needs English names and GMT whatever the locale and time zone of the machine, as
    // HTTP dates are fixed in both.
    EXPECT_EQ(mine->stringFromDate(NSDate::dateWithTimeIntervalSince1970(784111777)), "Sun, 06 Nov 1994 08:49:37 GMT");
    std::shared_ptr<NSDateFormatter> other;
    std::thread([&] { other = _lastModDateFormatter(); }).join();
    EXPECT_NE(other, mine);
}

class NSURLFileTest : public TemporaryDirectoryTest {
protected:
    std::shared_ptr<NSURL> makeFile(const std::string& name, const std::string& contents = "data") {
        const std::string path = pathFor(name);
        EXPECT_TRUE(NSData::writeToFile_atomically(contents, path, true));
        return NSURL::fileURLWithPath(path);
    }
    // Skips the test when this file system keeps no user attributes (some tmpfs and overlay mounts).
    bool userAttributesSupported(const std::string& path) {
        // Only the two "not supported" codes count as a lack of support. Any other error returns
        // true, so the test goes on and fails visibly instead of being skipped.
        if (::setxattr(path.c_str(), "user.probe", "1", 1, 0) == 0) return true;
        return errno != ENOTSUP && errno != EOPNOTSUPP;
    }
};

TEST_F(NSURLFileTest, ExtendedAttributesInTheUserNamespace) {
    const auto file = makeFile("movie.dat");
    if (!userAttributesSupported(file->path())) GTEST_SKIP() << "the temporary file system refuses user attributes";

    EXPECT_EQ(setXattr_named(*file, "Amélie", "com.kestrum.title"), 0);
    EXPECT_EQ(xattrNamed(*file, "com.kestrum.title"), "Amélie");
    EXPECT_EQ(xattrNamed(*file, "user.com.kestrum.title"), "Amélie");  // the prefix is added only once
    char raw[32] = {};
    // The é takes two bytes in UTF-8, so "Amélie" has 7 bytes, and the terminator makes 8.
    EXPECT_EQ(::getxattr(file->path().c_str(), "user.com.kestrum.title", raw, sizeof raw), 8);  // with its zero byte

    // A value of 1000 bytes must come back whole, so reading cannot rely on a small fixed buffer.
    const std::string longValue(1000, 'x');
    EXPECT_EQ(setXattr_named(*file, longValue, "long"), 0);
    EXPECT_EQ(xattrNamed(*file, "long"), longValue);

    // Storing an empty value succeeds, yet reading it gives nullopt, so it looks the same as an
    // absent attribute.
    EXPECT_EQ(setXattr_named(*file, "", "empty"), 0);
    EXPECT_EQ(xattrNamed(*file, "empty"), std::nullopt);
    // The raw call stores five bytes with a zero in the middle; reading stops at that zero and
    // returns "ab".
    ASSERT_EQ(::setxattr(file->path().c_str(), "user.embedded", "ab\0cd", 5, 0), 0);
    EXPECT_EQ(xattrNamed(*file, "embedded"), "ab");
    EXPECT_EQ(xattrNamed(*file, "absent"), std::nullopt);
}

TEST_F(NSURLFileTest, ExtendedAttributesOfMissingItemsFail) {
    const auto missing = NSURL::fileURLWithPath(pathFor("missing"));
    EXPECT_EQ(xattrNamed(*missing, "name"), std::nullopt);
    // Failure is -1, as with setxattr itself, both for a missing file and for a URL that is not a
    // file URL.
    EXPECT_EQ(setXattr_named(*missing, "v", "name"), -1);
    EXPECT_EQ(setXattr_named(*url("http://h.example/file"), "v", "name"), -1);
    EXPECT_EQ(xattrNamed(*url("http://h.example/file"), "name"), std::nullopt);
}

// Whether another open file could take the lock at once.
bool canLock(const std::string& path, int operation) {
    // An flock lock belongs to the open file description, so a fresh open competes with a lock
    // held elsewhere in this same process. A path that cannot be opened also gives false, so
    // callers must pass one that exists. Directories work as well.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // LOCK_NB makes a conflicting lock fail at once. Without it the call would wait for a lock
    // that the calling accessor itself keeps held, and never return.
    const bool locked = ::flock(fd, operation | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

TEST_F(NSURLFileTest, CoordinatedReadsShareAndWritesExclude) {
    const auto file = makeFile("library.plist");
    const std::string path = file->path();
    bool ran = false;
    std::thread([&] {
        EXPECT_TRUE(NSURL_QVCoordinated::coordinateReadingItemAtURL_options_error_byAccessor(
            file, 0, nullptr, [&](const std::shared_ptr<NSURL>& granted) {
                EXPECT_EQ(granted, file);
                // Another shared lock fits while an exclusive one is refused, which shows that a
                // read holds a shared lock. In the write below even a shared lock is refused, so
                // that one is exclusive.
                EXPECT_TRUE(canLock(path, LOCK_SH));
                EXPECT_FALSE(canLock(path, LOCK_EX));
                ran = true;
            }));
        EXPECT_TRUE(NSURL_QVCoordinated::coordinateWritingItemAtURL_options_error_byAccessor(
            file, 0, nullptr, [&](const std::shared_ptr<NSURL>&) {
                EXPECT_FALSE(canLock(path, LOCK_SH));
            }));
    }).join();
    // Without this flag an accessor that was never called would skip its expectations unnoticed.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(canLock(path, LOCK_EX));  // released when the accessors returned
}

TEST_F(NSURLFileTest, CoordinatedWritersNeverOverlap) {
    const auto file = makeFile("counter", "0");
    constexpr int kThreads = 4, kRounds = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                NSURL_QVCoordinated::coordinateWritingItemAtURL_options_error_byAccessor(
                    file, 0, nullptr, [](const std::shared_ptr<NSURL>& granted) {
                        // Reading, adding and writing must all happen inside one accessor. If two
                        // writers overlapped, both could read 7 and both write 8, and one step
                        // would be lost from the final 4 * 50 = 200.
                        const auto bytes = NSData::dataWithContentsOfFile(granted->path());
                        const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : "0";
                        const std::string next = std::to_string(NSString::integerValue(text) + 1);
                        // Written in place, so that every writer locks the same file.
                        NSData::writeToFile_atomically(next, granted->path(), false);
                    });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto bytes = NSData::dataWithContentsOfFile(file->path());
    // The check is fatal because the next line dereferences bytes.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::to_string(kThreads * kRounds));
}

TEST_F(NSURLFileTest, CoordinatingANewFileLocksItsFolder) {
    const auto fresh = NSURL::fileURLWithPath(pathFor("new.plist"));
    bool ran = false;
    std::thread([&] {
        EXPECT_TRUE(NSURL_QVCoordinated::coordinateWritingItemAtURL_options_error_byAccessor(
            fresh, 0, nullptr, [&](const std::shared_ptr<NSURL>& granted) {
                // The file does not exist yet and cannot be locked, so the lock is looked for on
                // its folder, which canLock opens like a file.
                EXPECT_FALSE(canLock(temporaryPath(), LOCK_SH));
                // The flag records both that the accessor ran and that its write succeeded.
                ran = NSData::writeToFile_atomically(std::string("new"), granted->path(), true);
            }));
    }).join();
    EXPECT_TRUE(ran);

    // Here the parent folder is missing too, so nothing can be locked: the call returns false,
    // fills in the error and does not run the accessor. A URL that is not a file URL is refused
    // likewise, with a null error pointer accepted.
    const auto nowhere = NSURL::fileURLWithPath(pathFor("no/such/folder/file"));
    NSError error;
    bool called = false;
    EXPECT_FALSE(NSURL_QVCoordinated::coordinateReadingItemAtURL_options_error_byAccessor(
        nowhere, 0, &error, [&](const std::shared_ptr<NSURL>&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(error.domain, NSCocoaErrorDomain);
    EXPECT_FALSE(NSURL_QVCoordinated::coordinateWritingItemAtURL_options_error_byAccessor(
        url("http://h.example/file"), 0, nullptr, [&](const std::shared_ptr<NSURL>&) { called = true; }));
    EXPECT_FALSE(called);
}

TEST_F(NSURLFileTest, NothingIsInTheCloud) {
    const auto file = makeFile("local");
    const auto missing = NSURL::fileURLWithPath(pathFor("missing"));
    // A local file counts as downloaded simply because it exists; the other queries are false
    // whether it exists or not.
    EXPECT_TRUE(NSURL_QVUbiquity::isDownloaded(*file));
    EXPECT_FALSE(NSURL_QVUbiquity::isDownloaded(*missing));
    for (const auto& u : {file, missing}) {
        EXPECT_FALSE(NSURL_QVUbiquity::isUbiquitous(*u));
        EXPECT_FALSE(NSURL_QVUbiquity::hasUnresolvedConflicts(*u));
        EXPECT_FALSE(NSURL_QVUbiquity::isDownloading(*u));
        EXPECT_FALSE(NSURL_QVUbiquity::isUploaded(*u));
        EXPECT_FALSE(NSURL_QVUbiquity::isUploading(*u));
    }
}

}  // namespace
