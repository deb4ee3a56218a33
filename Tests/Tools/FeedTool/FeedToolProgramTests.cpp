// `feed-tool` run as a child process on files it reads: a feed or page is read only when it is a
// regular file of at most the feed limit; anything else is refused at once by name and reason. A feed
// at a URL that cannot be fetched is a failure said on standard error, as a file that cannot be read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/ChildSanitizerOptions.h"
#include "Support/HostileFiles.h"
#include "Support/ShellCommand.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"

namespace {

#ifdef FEED_TOOL_PROGRAM
TEST(FeedToolProgram, RefusesWhatIsNoRegularFileOrLargerThanAFeed) {
    TemporaryDirectory directory;
    const std::string feed = directory.pathFor("feed.xml"), large = directory.pathFor("large.xml");
    std::ofstream(feed) << "<rss><channel><title>Small</title></channel></rss>\n";
    std::ofstream(large) << "<rss>";
    std::filesystem::resize_file(large, (uint64_t{16} << 20) + 1);  // sparse: just past the limit
    std::filesystem::create_directory(directory.pathFor("folder"));
    placeHostileFile(HostileFile::LinkToZero, directory.pathFor("zero"));
    struct Case {
        std::string command, path;
        int status;
        std::string said;  // on standard output for 0, else on standard error
    };
    const std::string notRegular = "couldn\u2019t be opened because it isn\u2019t a regular file.";
    const std::vector<Case> cases = {
        {"feed", feed, 0, "Feed: Small"},
        {"strip", feed, 0, "Small"},
        {"feed", directory.pathFor("folder"), 1, notRegular},
        {"strip", directory.pathFor("folder"), 1, notRegular},
        {"feed", directory.pathFor("zero"), 1, notRegular},
        {"strip", directory.pathFor("zero"), 1, notRegular},
        {"feed", large, 1, "couldn\u2019t be opened because it is larger than 16 MB."},
        {"feed", directory.pathFor("missing.xml"), 1, "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.path);
        const std::string errors = directory.pathFor("stderr");
        const auto ran = runShellCommand("env " + childLeakSuppressions() + " timeout 60 '" FEED_TOOL_PROGRAM "' " + c.command +
                                         " '" + c.path + "' 2>'" + errors + "'");
        std::ifstream in(errors);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(ran.status, c.status) << said;
        if (c.status == 0) {
            EXPECT_NE(ran.output.find(c.said), std::string::npos) << ran.output;
            continue;
        }
        EXPECT_EQ(said.rfind("feed-tool: cannot read " + c.path + ": ", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(ran.output, "");
    }
}

// A URL whose document never comes whole (the connection refused or cut, an error page, a feed past
// the size a feed may have) prints no model: the reason goes to standard error with exit 1. One that comes is parsed, its parse error beside the model.
TEST(FeedToolProgram, AFeedThatCannotBeFetchedIsAFailureWithItsReason) {
    TemporaryDirectory directory;
    TestHTTPServer server;
    server.serve("/feed.xml", 200, "<rss><channel><title>Served</title></channel></rss>\n", "application/xml");
    server.serve("/cut.xml", 200, "<rss><channel><title>Cut</title>", "application/xml");
    server.serve("/gone.xml", 404, "<rss><channel><title>Not found</title></channel></rss>\n", "application/xml");
    // The connection cut part-way through an announced body, and a feed that never ends.
    const std::string start = "<rss><channel><title>Cut</title><description>";
    server.get("/cut-off.xml", [start](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(start.size() + 4096, "application/xml",
                                      [start](size_t offset, size_t, httplib::DataSink& sink) {
                                          return offset == 0 && sink.write(start.data(), start.size());
                                      });
    });
    server.get("/endless.xml", [start](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/xml", [start](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(start.data(), start.size());
            const std::string more(64 * 1024, 'a');
            return sink.write(more.data(), more.size());
        });
    });
    struct Case {
        std::string url;
        int status;
        std::string out, err;  // found on standard output ("": nothing) and standard error ("": no failure)
    };
    const std::vector<Case> cases = {
        {server.url("/feed.xml"), 0, "Feed: Served", ""},
        {server.url("/cut.xml"), 1, "Parse error: ", ""},
        {"http://127.0.0.1:1/feed.xml", 1, "", "feed-tool: cannot read http://127.0.0.1:1/feed.xml: "},
        {server.url("/gone.xml"), 1, "", "feed-tool: cannot read " + server.url("/gone.xml") + ": "},
        // A transfer that ends early says why, not that the document was cut short.
        {server.url("/cut-off.xml"), 1, "", "feed-tool: cannot read " + server.url("/cut-off.xml") + ": The network connection was lost."},
        {server.url("/endless.xml"), 1, "", "feed-tool: cannot read " + server.url("/endless.xml") + ": resource exceeds maximum size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string errors = directory.pathFor("stderr");
        const auto ran = runShellCommand("env " + childLeakSuppressions() + " timeout 60 '" FEED_TOOL_PROGRAM "' feed '" + c.url +
                                         "' 2>'" + errors + "'");
        std::ifstream in(errors);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(ran.status, c.status) << ran.output << said;
        if (c.out.empty()) {
            EXPECT_EQ(ran.output, "");
        } else {
            EXPECT_NE(ran.output.find(c.out), std::string::npos) << ran.output;
        }
        if (c.err.empty()) {
            EXPECT_EQ(said.find("feed-tool: cannot read"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find(c.err), std::string::npos) << said;
        }
    }
}
#endif

}  // namespace
