#include <gtest/gtest.h>

#include <algorithm>
#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "ContentHost/DownloadTokenCheck.h"
#include "ContentHost/MovieFeedWriter.h"
#include "PJDownloadToken.h"
#include "Support/ContentHostFixture.h"
#include "Support/FailingOpens.h"
#include "Support/HeapInUse.h"
#include "Support/HostileFiles.h"
#include "Support/SocketFile.h"
#include "Support/TemporaryDirectory.h"
#include "Utilities/NSString+HTMLEscaping.h"

using NSString_HTMLEscaping::stringByEscapingHTML;

namespace {

using ServingTest = ContentHostTest;

const std::string kFeed = "/iosdata/v2/popular/most_pop.json";

std::string signedWith(const std::string& path, uint32_t time, std::string_view key) {
    std::string out;
    PJAppendDownloadToken(path, time, kPJDownloadTokenWindow, key, std::nullopt, kPJDownloadTokenParameterName, nullptr,
                          &out);
    return out;
}

struct TokenCase {
    const char* label;
    std::string target;
    DownloadTokenCheck::Outcome outcome;
};

std::vector<TokenCase> tokenCases() {
    const uint32_t now = static_cast<uint32_t>(ContentHostTest::kNow1970);
    const std::string good = signedWith(kFeed, now, kPJDownloadTokenKey);
    const std::string token = good.substr(good.find('=') + 1);
    using O = DownloadTokenCheck::Outcome;
    return {
        {"valid", good, O::Valid},
        {"valid on a search path",
         signedWith("/trailers/home/scripts/quickfind_ios.php?q=a%20b", now, kPJDownloadTokenKey), O::Valid},
        {"signed an hour ago", signedWith(kFeed, now - 3600, kPJDownloadTokenKey), O::Valid},
        {"missing", kFeed, O::Missing},
        {"other parameter only", kFeed + "?downloadKey2=" + token, O::Missing},
        {"no underscore", kFeed + "?downloadKey3=1781578800", O::Malformed},
        {"short digest", kFeed + "?downloadKey3=1781578800_abc", O::Malformed},
        {"upper-case digest", kFeed + "?downloadKey3=1781578800_" + std::string(32, 'A'), O::Malformed},
        {"expiry not a number", kFeed + "?downloadKey3=soon_" + std::string(32, 'a'), O::Malformed},
        {"wrong separator", kFeed + "&downloadKey3=" + token, O::Malformed},
        {"signed with another key", signedWith(kFeed, now, "not the key"), O::Wrong},
        {"signed for another path", "/iosdata/v2/trailers/just_added-lite.json?downloadKey3=" + token, O::Wrong},
        {"expiry changed", kFeed + "?downloadKey3=" + std::to_string(now + 28801) + token.substr(token.find('_')),
         O::Wrong},
        {"expired", signedWith(kFeed, now - 28801, kPJDownloadTokenKey), O::Expired},
    };
}

TEST(DownloadTokenCheck, SortsTokensByWhatIsWrongWithThem) {
    const DownloadTokenCheck check{std::string(kPJDownloadTokenKey)};
    const NSDate now = NSDate::dateWithTimeIntervalSince1970(ContentHostTest::kNow1970);
    for (const TokenCase& c : tokenCases()) {
        EXPECT_EQ(check.check(c.target, now), c.outcome) << c.label << ": " << c.target;
    }
}

TEST_F(ServingTest, SignedPathsNeedAValidToken) {
    for (const TokenCase& c : tokenCases()) {
        SCOPED_TRACE(c.label);
        // The search path is fine with any query; every other case asks for the chart.
        const Fetched f = fetch(c.target);
        EXPECT_EQ(f.status, c.outcome == DownloadTokenCheck::Outcome::Valid ? 200 : 403) << f.body;
        if (c.outcome != DownloadTokenCheck::Outcome::Valid) {
            EXPECT_EQ(f.body, std::string(DownloadTokenCheck::describe(c.outcome)) + "\n");
        }
    }
    // Every signed family is checked; unsigned paths are not.
    for (const char* path : {"/iosdata/v2/trailers/20001.json", "/iosdata/v2/trailers/genres-lite.json",
                             "/iosdata/promos/featured_items.json", "/trailers/feeds/rottentomatoes/20001.json",
                             "/trailers/home/scripts/quickfind_ios.php?q=a"}) {
        EXPECT_EQ(fetch(path).status, 403) << path;
    }
    EXPECT_EQ(fetch("/trailers/global/scripts/showtimes.cities.php?city=p").status, 200);
    EXPECT_EQ(fetch("/trailers").status, 200);
}

TEST_F(ServingTest, TokenCheckCanBeSwitchedOff) {
    ContentHostOptions options = smallOptions();
    options.tokenCheck = false;
    startHost(options);
    for (const TokenCase& c : tokenCases()) {
        // A token after "&" without a query is part of the path, which names nothing.
        EXPECT_EQ(fetch(c.target).status, std::string(c.label) == "wrong separator" ? 404 : 200) << c.label;
    }
}

TEST_F(ServingTest, UnknownMoviesAreNotFound) {
    for (const std::string& path :
         {signedPath("/iosdata/v2/trailers/99999999.json"), signedPath("/trailers/feeds/rottentomatoes/nosuch.json"),
          std::string("/trailers/includes/sendtoafriend/99999999.inc"),
          std::string("/trailers/nosuchstudio/nosuchmovie/gallery/data.json"), std::string("/store/id9999999900"), std::string("/store/20001/0"),
          std::string("/nothing/here.html")}) {
        EXPECT_EQ(fetch(path).status, 404) << path;
    }
}

TEST_F(ServingTest, NeverServesAFileOutsideItsRoot) {
    // Sent byte for byte (URL loading would tidy the dot segments away first).
    httplib::Client client("127.0.0.1", host().port());
    const char* paths[] = {
        "/../data/titles.json",
        "/%2e%2e/data/titles.json",
        "/%2E%2E/%2E%2E/Resources/SampleContent/data/titles.json",
        "/app/../../data/titles.json",
        "/app/%2e%2e/%2e%2e/data/titles.json",
        "/..%2fdata%2ftitles.json",
        "/%2e%2e%2fdata%2ftitles.json",
        "//etc/passwd",
        "/%2fetc%2fpasswd",
        "/..%5cdata%5ctitles.json",
        "/./robots.txt",
    };
    for (const char* path : paths) {
        auto result = client.Get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 403) << path;
        EXPECT_EQ(result->body.find("adjectives"), std::string::npos) << path;
    }
    // The public files themselves are served.
    EXPECT_EQ(client.Get("/robots.txt")->status, 200);
    EXPECT_EQ(client.Get("/")->status, 200);
    EXPECT_EQ(client.Get("/%72obots.txt")->status, 200);  // an encoded letter is just a letter
}

// The public folder may hold what no file server should open or read whole: a pipe (opening it waits
// for a writer), a link to a device that never ends, a sparse file that says it holds 20 GB. Each is
// refused at once with the reason; a large file is sent in pieces, whole or by range.
TEST_F(ServingTest, PublicFilesAreCheckedBeforeTheyAreOpenedAndSentInPieces) {
    TemporaryDirectory root;
    namespace fs = std::filesystem;
    fs::create_directory(root.pathFor("public"));
    fs::create_directory_symlink(ContentHostOptions::defaultRoot() + "/data", root.pathFor("data"));
    ASSERT_EQ(::mkfifo(root.pathFor("public/pipe.html").c_str(), 0600), 0);
    placeHostileFile(HostileFile::LinkToZero, root.pathFor("public/zero.txt"));  // an endless file of the test's own
    // A socket inside the folder passes the path check and must be refused by its type.
    ASSERT_TRUE(placeSocketFile(root.pathFor("public/socket.txt")));
    {
        const int fd = ::open(root.pathFor("public/sparse.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t{20} << 30), 0);
        ::close(fd);
    }
    std::string large(3 << 20, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    std::ofstream(root.pathFor("public/large.txt"), std::ios::binary) << large;
    ContentHostOptions options = smallOptions();
    options.root = root.path();
    startHost(options);

    // Bounded only so that a host that waits on the pipe fails the test instead of hanging it.
    httplib::Client client("127.0.0.1", host().port());
    client.set_read_timeout(120);
    const std::pair<const char*, const char*> refused[] = {
        {"/pipe.html", "not a regular file"},
        {"/zero.txt", "forbidden path"},  // it resolves outside the public folder
        {"/socket.txt", "not a regular file"},
        {"/sparse.txt", "larger than 4 GB"},
    };
    for (const auto& [path, reason] : refused) {
        SCOPED_TRACE(path);
        auto answer = client.Get(path);
        if (!answer) {
            ADD_FAILURE() << httplib::to_string(answer.error());
            continue;  // on to let go of a host that waits on the pipe
        }
        EXPECT_EQ(answer->status, 403);
        EXPECT_NE(answer->body.find(reason), std::string::npos) << answer->body;
    }
    {
        // A host that opened the pipe and waits for a writer is let go, so the test ends either way.
        const int writer = ::open(root.pathFor("public/pipe.html").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }

    auto whole = client.Get("/large.txt");
    ASSERT_TRUE(whole) << httplib::to_string(whole.error());
    EXPECT_EQ(whole->status, 200);
    EXPECT_TRUE(whole->body == large) << whole->body.size();
    auto part = client.Get("/large.txt", {{"Range", "bytes=1000000-1000099"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, large.substr(1000000, 100));
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 1000000-1000099/3145728");
    auto tail = client.Get("/large.txt", {{"Range", "bytes=3145000-9999999"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(tail->body, large.substr(3145000));
    auto outside = client.Get("/large.txt", {{"Range", "bytes=4000000-"}});
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 416);

    // The log names the length sent, and why a file was refused: eight requests, two refusals.
    EXPECT_EQ(client.Get("/robots.txt")->status, 404);  // not in this public folder
    const auto lines = logLines(10);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("GET /large.txt 200 3145728 ") != std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("/pipe.html: not a regular file") != std::string::npos;
    }));
}

// A device node inside the public folder passes the path check: its type refuses it. The node is the
// test's own, made with the numbers of the machine's null device, so even a host that opened and sent
// it would read nothing from it.
TEST_F(ServingTest, ADeviceNodeInThePublicFolderIsRefusedByItsType) {
    TemporaryDirectory root;
    namespace fs = std::filesystem;
    fs::create_directory(root.pathFor("public"));
    fs::create_directory_symlink(ContentHostOptions::defaultRoot() + "/data", root.pathFor("data"));
    if (::mknod(root.pathFor("public/device.txt").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node needs privileges this run lacks: " << std::strerror(errno);
    ContentHostOptions options = smallOptions();
    options.root = root.path();
    startHost(options);
    const Fetched answer = fetch("/device.txt");
    EXPECT_EQ(answer.status, 403);
    EXPECT_NE(answer.body.find("not a regular file"), std::string::npos) << answer.body;
}

// A file that cannot be opened for want of a descriptor is there all the same: the client is asked to
// come back (503 and Retry-After), not told that it may not have it (403), nor that it is absent. The
// open is made to fail through the file reader's hook rather than by lowering the process's descriptor
// limit: the host's own threads close descriptors at any moment (the answer just sent, a drained
// refusal), so a limit set to the lowest free number does not reliably refuse the next open.
TEST_F(ServingTest, AFileThatCannotBeOpenedForWantOfADescriptorIsAnswered503) {
    httplib::Client client("127.0.0.1", host().port());
    client.set_keep_alive(true);
    ASSERT_EQ(client.Get("/robots.txt")->status, 200);  // the connection is made, and kept
    const std::string robots =
        std::filesystem::weakly_canonical(ContentHostOptions::defaultRoot() + "/public/robots.txt").string();
    std::optional<FailingOpens> noDescriptor(std::in_place, robots, EMFILE);
    auto answer = client.Get("/robots.txt");
    EXPECT_EQ(noDescriptor->failed(), 1);
    noDescriptor.reset();
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 503) << answer->body;
    EXPECT_EQ(answer->get_header_value("Retry-After"), "1");
    EXPECT_EQ(client.Get("/robots.txt")->status, 200);
}

// Byte ranges of every kind of answer (a public file and a clip sent from their files, a drawn image
// held in memory): ranges that overlap or touch are merged, a few apart are sent as parts of one
// answer in the order asked, past a few parts (or a thousand copies of the whole) the answer is never
// more than the body once, and a Range that cannot be read is ignored.
TEST_F(ServingTest, ByteRangesAreMergedAndNeverAddUpToMoreThanTheBody) {
    TemporaryDirectory root;
    namespace fs = std::filesystem;
    fs::create_directory(root.pathFor("public"));
    fs::create_directory_symlink(ContentHostOptions::defaultRoot() + "/data", root.pathFor("data"));
    std::string text(200000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    std::ofstream(root.pathFor("public/text.txt"), std::ios::binary) << text;
    ContentHostOptions options = smallOptions();
    options.root = root.path();
    startHost(options);
    const std::string uid = host().catalogue().movies().front().uid;

    httplib::Client client("127.0.0.1", host().port());
    client.set_read_timeout(300);  // the first request of a clip may encode it
    std::string thousandWholes = "bytes=0-";
    for (int i = 1; i < 1000; ++i) thousandWholes += ",0-";
    std::string twentyApart = "bytes=0-0";
    for (int i = 1; i < 20; ++i) twentyApart += "," + std::to_string(2 * i) + "-" + std::to_string(2 * i);

    for (const std::string& path :
         {std::string("/text.txt"), "/images/posters/" + uid + "/large.jpg", "/videos/" + uid + "/1/320p.m4v"}) {
        SCOPED_TRACE(path);
        auto whole = client.Get(path);
        ASSERT_TRUE(whole) << httplib::to_string(whole.error());
        ASSERT_EQ(whole->status, 200);
        const std::string body = whole->body;
        const std::string size = std::to_string(body.size());
        ASSERT_GT(body.size(), 1000u);
        const std::string type = whole->get_header_value("Content-Type");

        struct Case {
            std::string range;
            int status;
            std::string contentRange;  // of a single part
            std::string bytes;         // of a single part or of the whole
        };
        const Case singles[] = {
            {"bytes=0-99,50-149", 206, "bytes 0-149/" + size, body.substr(0, 150)},
            {"bytes=100-199,0-99", 206, "bytes 0-199/" + size, body.substr(0, 200)},
            {"bytes=0-9," + size + "-", 206, "bytes 0-9/" + size, body.substr(0, 10)},
            {"bytes=-10,0-", 206, "bytes 0-" + std::to_string(body.size() - 1) + "/" + size, body},
            {thousandWholes, 206, "bytes 0-" + std::to_string(body.size() - 1) + "/" + size, body},
            {twentyApart, 200, "", body},
            {"bytes=" + size + "-," + size + "-", 416, "bytes */" + size, ""},
            {"bytes=0-9,x", 200, "", body},
            {"bytes=9-0", 200, "", body},
        };
        for (const Case& c : singles) {
            SCOPED_TRACE(c.range.substr(0, 40));
            auto answer = client.Get(path, {{"Range", c.range}});
            ASSERT_TRUE(answer) << httplib::to_string(answer.error());
            EXPECT_EQ(answer->status, c.status);
            EXPECT_EQ(answer->get_header_value("Content-Range"), c.contentRange);
            EXPECT_TRUE(answer->body == c.bytes) << answer->body.size();
            if (c.status != 416) {
                EXPECT_EQ(answer->get_header_value("Content-Type"), type);
            }
        }

        // Two parts apart: one answer of two parts, each with its own range, in the order asked.
        auto parts = client.Get(path, {{"Range", "bytes=500-599,0-9"}});
        ASSERT_TRUE(parts) << httplib::to_string(parts.error());
        EXPECT_EQ(parts->status, 206);
        const std::string partsType = parts->get_header_value("Content-Type");
        const std::string kBoundary = "multipart/byteranges; boundary=";
        ASSERT_EQ(partsType.substr(0, kBoundary.size()), kBoundary) << partsType;
        const std::string boundary = partsType.substr(kBoundary.size());
        const std::string expected = "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes 500-599/" +
                                     size + "\r\n\r\n" + body.substr(500, 100) + "\r\n--" + boundary +
                                     "\r\nContent-Type: " + type + "\r\nContent-Range: bytes 0-9/" + size +
                                     "\r\n\r\n" + body.substr(0, 10) + "\r\n--" + boundary + "--\r\n";
        EXPECT_TRUE(parts->body == expected) << parts->body.substr(0, 300);
        EXPECT_EQ(parts->get_header_value("Content-Length"), std::to_string(expected.size()));
    }
}

// The documents made for the day are kept by the URL root the Host header gives, and the client
// chooses the Host (the download token does not cover it): however many Host values come, what the
// process holds for them stays within the documents' budget of bytes, and each answer still names its
// own host. One client's 5,000 Host values used to take the host from 38 to 601 MB. Judged by the
// process's heap, not by the cache's own count, which says nothing of documents kept anywhere else.
TEST_F(ServingTest, DocumentsKeptForManyHostValuesStayWithinTheirBudget) {
    ContentHostOptions options = smallOptions();
    options.documentCacheBytes = 256 * 1024;
    startHost(options);
    httplib::Client client("127.0.0.1", host().port());
    client.set_keep_alive(true);
    const std::string path = signedPath("/iosdata/v2/trailers/just_added-lite.json");
    // What is made once and kept whatever the Host (the catalogue's documents) is made before measuring.
    auto first = client.Get(path.c_str(), {{"Host", "first.example"}});
    ASSERT_TRUE(first) << httplib::to_string(first.error());
    ASSERT_EQ(first->status, 200);
    const size_t before = heapBytesInUse();
    // As many Host values as it takes for their documents to come to 16 MB, 64 times the budget.
    constexpr size_t kAllAsked = 16 << 20;
    // What the heap may hold besides the documents' budget: buffers still being let go, the answer
    // just read.
    constexpr size_t kSlack = 2 << 20;
    size_t answered = 0;
    size_t most = 0;
    int hosts = 0;
    for (; answered < kAllAsked; ++hosts) {
        const std::string name = "host" + std::to_string(hosts) + ".example";
        auto answer = client.Get(path.c_str(), {{"Host", name}});
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        ASSERT_EQ(answer->status, 200);
        ASSERT_NE(answer->body.find("http://" + name + "/"), std::string::npos) << hosts;
        answered += answer->body.size();
        most = std::max(most, host().cachedDocumentBytes());
    }
    const size_t after = heapBytesInUse();
    EXPECT_LE(after > before ? after - before : 0, options.documentCacheBytes + kSlack)
        << "held after " << hosts << " Host values";
    EXPECT_LE(most, options.documentCacheBytes);
    // What is kept is used: the last Host's document is answered again from it, the same.
    const size_t kept = host().cachedDocumentBytes();
    EXPECT_GT(kept, 0u);
    const std::string last = "host" + std::to_string(hosts - 1) + ".example";
    auto again = client.Get(path.c_str(), {{"Host", last}});
    ASSERT_TRUE(again);
    EXPECT_NE(again->body.find("http://" + last + "/"), std::string::npos);
    EXPECT_EQ(host().cachedDocumentBytes(), kept);
}

// A page of every theater is made anew for each query (the client chooses it) and holds far more
// while it is made than it answers. Many clients asking at once wait their turn for a few makings at
// a time, so the memory they take is bounded by those few: it took one making's worth for each of the
// host's 64 workers (past 1.2 GB), whatever the budget.
TEST_F(ServingTest, ShowtimePagesAskedForAtOnceTakeTheMemoryOfAFewMakings) {
    ContentHostOptions options = smallOptions();
    options.theaterCount = 100;
    startHost(options);
    const std::string path = "/trailers/global/scripts/showtimes.theaters.php?location_lat=40&location_long=-100&distance=100000&limit=100";
    // The most the heap holds above `base` while `ask` runs, looked at every millisecond.
    auto mostHeldWhile = [](size_t base, const std::function<void()>& ask) {
        std::atomic<bool> done{false};
        std::atomic<size_t> most{0};
        std::thread watcher([&] {
            while (!done) {
                const size_t now = heapBytesInUse();
                if (now > base && now - base > most) most = now - base;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        ask();
        done = true;
        watcher.join();
        return most.load();
    };
    auto get = [&] {
        httplib::Client client("127.0.0.1", host().port());
        client.set_read_timeout(300);
        const auto answer = client.Get(path.c_str());
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
    };
    get();  // what is made once and kept (the catalogue's programmes) is made before measuring
    const size_t one = mostHeldWhile(heapBytesInUse(), get);
    ASSERT_GT(one, 0u);
    constexpr int kClients = 48;
    const size_t many = mostHeldWhile(heapBytesInUse(), [&] {
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) clients.emplace_back(get);
        for (auto& client : clients) client.join();
    });
    // Eight makings at a time, and the answers made waiting to be sent, with room to spare; far
    // below the forty-eight makings at once of a host that made them all.
    EXPECT_LT(many, 16 * one) << "one page: " << one << " bytes, " << kClients << " at once: " << many;
}

TEST_F(ServingTest, ServesManyRequestsAtOnce) {
    const Catalogue& catalogue = host().catalogue();
    std::vector<std::string> paths;
    for (size_t i = 0; i < 48; ++i) {
        const CatalogueMovie& movie = catalogue.movies()[i % catalogue.movies().size()];
        switch (i % 4) {
            case 0:
                paths.push_back(signedPath("/iosdata/v2/trailers/" + movie.uid + ".json"));
                break;
            case 1:
                paths.push_back("/images/posters/" + movie.uid + "/xlarge.jpg");
                break;
            case 2:
                paths.push_back(signedPath("/iosdata/v2/trailers/genres-lite.json"));
                break;
            default:
                paths.push_back(
                    "/trailers/global/scripts/showtimes.theaters.php?distance=30&limit=15&items_per_page=15&"
                    "postal_code=95401&show_date=" +
                    std::string(kToday));
        }
    }
    std::atomic<int> ready{0};
    std::vector<int> statuses(paths.size(), 0);
    std::vector<std::string> errors(paths.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i) {
        threads.emplace_back([&, i] {
            // Start together, so the requests overlap.
            ++ready;
            while (ready.load() < static_cast<int>(paths.size())) std::this_thread::yield();
            const Fetched f = fetch(paths[i]);
            statuses[i] = f.status;
            errors[i] = f.error;
        });
    }
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(statuses[i], 200) << paths[i] << " " << errors[i];
}

TEST_F(ServingTest, FailRateAndLatency) {
    ContentHostOptions options = smallOptions();
    options.failRate = 1.0;
    startHost(options);
    for (int i = 0; i < 5; ++i) {
        const Fetched f = fetch("/trailers");
        EXPECT_EQ(f.status, 503);
        EXPECT_TRUE(f.body.empty());
    }

    options.failRate = 0.5;
    startHost(options);
    int failed = 0;
    for (int i = 0; i < 40; ++i) failed += fetch("/trailers").status == 503 ? 1 : 0;
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, 40);

    options.failRate = 0;
    options.latencyMs = 150;
    startHost(options);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch("/trailers").status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(ServingTest, LogsOneLinePerRequest) {
    fetch("/trailers");
    fetch("/nothing");
    fetch(kFeed);
    const auto lines = logLines(3);
    ASSERT_EQ(lines.size(), 3u);
    // Each worker thread writes its line once its response is out, so the order may differ.
    for (const std::string& expected : {std::string("GET /trailers 200"), std::string("GET /nothing 404"), kFeed + " 403"}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.find(expected) != std::string::npos; }),
                  1)
            << expected;
    }
    for (const std::string& line : lines) EXPECT_EQ(line.find(kPJDownloadTokenKey), std::string::npos);
}

TEST_F(ServingTest, ServesATenThousandMovieCatalogue) {
    ContentHostOptions options = smallOptions();
    options.catalogueSize = 10000;
    options.theaterCount = 25;
    startHost(options);
    ASSERT_EQ(host().catalogue().movies().size(), 10000u);
    const CatalogueMovie& last = host().catalogue().movies().back();
    const Value page = fetchJSON(signedPath("/iosdata/v2/trailers/" + last.uid + ".json"));
    EXPECT_EQ(page["title"], Value(last.title));
    const Value genres = fetchJSON(signedPath("/iosdata/v2/trailers/genres-lite.json"));
    EXPECT_GT(genres.count(), 100u);
    const Value theaters = fetchJSON(
        "/trailers/global/scripts/showtimes.theaters.php?distance=30&limit=15&items_per_page=15&postal_code=95401&"
        "show_date=" +
        std::string(kToday));
    ASSERT_GT(theaters.at(0)["pages"].count(), 0u);
    // Still about a dozen films a theater, however large the catalogue.
    const Value& theater = theaters.at(0)["pages"].at(0).at(0);
    EXPECT_LT(theater["now_showing"].count(), 60u);
    // Titles and uids stay unique.
    std::set<std::string> titles;
    for (const CatalogueMovie& m : host().catalogue().movies()) titles.insert(m.title);
    EXPECT_EQ(titles.size(), 10000u);
}

// The ticketing partner's redirect page, which the host stands in for: it names the movie, the
// theater and the show time it was given, every value escaped, and sells nothing; a link it cannot
// read is answered 400 with a short page.
TEST_F(ServingTest, TheTicketRedirectPageNamesTheShowAndSellsNothing) {
    const CatalogueMovie& movie = host().catalogue().movies().front();
    const CatalogueTheater* theater = nullptr;
    for (const CatalogueTheater& t : host().catalogue().theaters()) {
        if (t.aaCode != "0" && !theater) theater = &t;
    }
    ASSERT_NE(theater, nullptr);
    const std::string link = "/redirect.aspx?mid=" + movie.fandangoId + "&tid=" + theater->aaCode +
                             "&dte=0&date=2026-6-15+19:30&a=09174";
    const Fetched page = fetch(link);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_NE(page.body.find(stringByEscapingHTML(movie.title)), std::string::npos) << page.body;
    EXPECT_NE(page.body.find(stringByEscapingHTML(theater->name)), std::string::npos) << page.body;
    EXPECT_NE(page.body.find(theater->aaCode), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("15 June 2026, 19:30"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("sells no tickets"), std::string::npos) << page.body;

    const std::string mid = "mid=" + movie.fandangoId, tid = "&tid=" + theater->aaCode, date = "&date=2026-6-15+19:30";
    const struct {
        std::string query;
        int status;
    } cases[] = {
        {tid + date, 400},                                    // no movie
        {"mid=%3Cscript%3E" + tid + date, 400},               // a movie that is no number
        {mid + date, 400},                                    // no theater
        {mid + "&tid=%3Cb%3E" + date, 400},                   // a theater code that is no code
        {mid + tid, 400},                                     // no show time
        {mid + tid + "&date=2026-13-15+19:30", 400},          // no such month
        {mid + tid + "&date=2026-6-15+25:00", 400},           // no such hour
        {mid + tid + "&date=%3Cb%3E", 400},                   // no date at all
        {mid + tid + "&date=99999999999999999999-1-1+1:00", 400},
        {"mid=99999999" + tid + date, 404},                   // a movie the catalogue lacks
        {mid + "&tid=ZZZZZ" + date, 200},                     // a theater the host does not have: its code
        // A raw '=' belongs to the value: the pair is split at its first one.
        {mid + tid + "=ZZZZZ" + date, 400},                   // a theater code "<code>=ZZZZZ" is no code
        // Days the month does not have, leap years included.
        {mid + tid + "&date=2026-2-30+19:30", 400},
        {mid + tid + "&date=2026-2-31+19:30", 400},
        {mid + tid + "&date=2026-4-31+19:30", 400},
        {mid + tid + "&date=2026-2-29+19:30", 400},           // not a leap year
        {mid + tid + "&date=1900-2-29+19:30", 400},           // a century that is no leap year
        {mid + tid + "&date=2028-2-29+19:30", 200},
        {mid + tid + "&date=2000-2-29+19:30", 200},
        {mid + tid + "&date=2026-2-28+19:30", 200},
        {mid + tid + "&date=2026-12-31+19:30", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const Fetched answer = fetch("/redirect.aspx?" + c.query);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.contentType, "text/html; charset=utf-8");
        EXPECT_EQ(answer.body.find("<script"), std::string::npos);
        EXPECT_EQ(answer.body.find("<b>"), std::string::npos);
    }
    const Fetched day = fetch("/redirect.aspx?" + mid + tid + "&date=2028-2-29+19:30");
    EXPECT_NE(day.body.find("29 February 2028, 19:30"), std::string::npos) << day.body;
    // A link longer than the server reads is refused with a reason, not an empty page.
    const Fetched tooLong = fetch("/redirect.aspx?" + mid + tid + date + "&a=" + std::string(9000, '0'));
    EXPECT_EQ(tooLong.status, 414);
    EXPECT_NE(tooLong.body.find("request line too long"), std::string::npos) << tooLong.body;
}

}  // namespace
