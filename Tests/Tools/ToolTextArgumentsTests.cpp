// Every tool's command-line text that is stored, sent or written into a UTF-8 page, given bytes that
// are not UTF-8 (and, where it goes into an XML property list, a character XML forbids): each refuses
// it with exit 2 and the reason, before it stores or sends anything. And
// every tool's output that cannot be written fails the tool.
// The tools run as child processes in one home of their own, against the in-process sync server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/ChildSanitizerOptions.h"
#include "Support/ShellCommand.h"
#include "SyncServer/SyncTestSupport.h"

namespace {

class ToolTextArguments : public SyncServerTest {
protected:
    // Runs `program` with `arguments` (quoted for the shell) in the test's home, signed in to the cloud
    // folder as alice: its exit status and, by default, its standard output and error together.
    ShellCommandRun run(const std::string& program, const std::string& arguments, const std::string& redirections = "2>&1") {
        const std::string home = directory_.pathFor("home");
        return runShellCommand("env -u MB_SYNC_SERVER -u MB_ANNOTATION_STORE " + childLeakSuppressions() + " HOME='" + home +
                               "' XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" + home + "/data' XDG_CACHE_HOME='" + home +
                               "/cache' MB_CLOUD_ROOT='" + home + "/cloud' MB_CLOUD_ACCOUNT=alice '" + program + "' " + arguments +
                               " " + redirections);
    }
};

TEST_F(ToolTextArguments, TextAPropertyListCannotHoldIsRefusedWhereverItWouldBeStoredOrSent) {
#if !defined(SYNC_TOOL_PROGRAM) || !defined(ANNOTATIONS_PROGRAM) || !defined(FAVORITES_PROGRAM)
    GTEST_SKIP() << "this tree does not build sync-tool, annotations and favorites";
#else
    const auto alice = addAccount("alice");
    const std::string server = server_->baseURL();
    ASSERT_EQ(run(SYNC_TOOL_PROGRAM, "--server " + server + " sign-in alice '" + alice.secret + "'").status, 0);
    const std::string store = "--store '" + directory_.pathFor("notes") + "' ";
    const std::string serverData = directory_.pathFor("server-data");
    const std::string bad = "\"$(printf 'bad\\377')\"";
    // Text XML forbids (a control character, or U+FFFF): the stores and the protocol's bodies are XML
    // property lists, which every other reader would refuse with it.
    const std::string control = "\"$(printf 'ctl\\001x')\"";
    const std::string noncharacter = "\"$(printf 'nc\\357\\277\\277')\"";
    struct Case {
        const char* program;
        std::string arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        // The key-value store's domain, keys and the account's name and secret are sent as text and
        // kept in property lists (a key of other bytes was dropped, and the set still exited 0).
        {SYNC_TOOL_PROGRAM, "--domain " + bad + " get colour", "sync-tool: --domain is not valid UTF-8 text"},
        {SYNC_TOOL_PROGRAM, "set " + bad + " blue", "sync-tool: set: KEY is not valid UTF-8 text"},
        {SYNC_TOOL_PROGRAM, "get colour " + bad, "sync-tool: get: KEY is not valid UTF-8 text"},
        {SYNC_TOOL_PROGRAM, "--server " + server + " sign-in " + bad + " secret", "sync-tool: sign-in: NAME is not valid UTF-8 text"},
        {SYNC_TOOL_PROGRAM, "--server " + server + " sign-in alice " + bad, "sync-tool: sign-in: SECRET is not valid UTF-8 text"},
        // An account nobody could sign in to.
        {SYNC_SERVER_PROGRAM, "--data '" + serverData + "' --add-account " + bad,
         "sync-server: --add-account: the account name is not valid UTF-8 text"},
        {FAVORITES_PROGRAM, "add movie " + bad, "favorites: the uid is not valid UTF-8 text"},
        {FAVORITES_PROGRAM, "add theater " + bad, "favorites: the uid is not valid UTF-8 text"},
        {FAVORITES_PROGRAM, "remove movie " + bad, "favorites: the uid is not valid UTF-8 text"},
        {FAVORITES_PROGRAM, "remove theater " + bad, "favorites: the uid is not valid UTF-8 text"},
        // What the annotation store keeps, what sync sends and what the HTML page shows.
        {ANNOTATIONS_PROGRAM, store + "add " + bad + " --note fine", "annotations: add: ASSET is not valid UTF-8 text"},
        {ANNOTATIONS_PROGRAM, store + "add sample-book --text " + bad, "annotations: add: --text is not valid UTF-8 text"},
        {ANNOTATIONS_PROGRAM, store + "add sample-book --text fine --note " + bad, "annotations: add: --note is not valid UTF-8 text"},
        {ANNOTATIONS_PROGRAM, store + "add sample-book --chapter " + bad, "annotations: add: --chapter is not valid UTF-8 text"},
        {ANNOTATIONS_PROGRAM, store + "add sample-book --location " + bad, "annotations: add: --location is not valid UTF-8 text"},
        {ANNOTATIONS_PROGRAM, store + "html " + bad, "annotations: html: ASSET is not valid UTF-8 text"},
        {ANNOTATIONS_PROGRAM, store + "html sample-book --title " + bad, "annotations: html: --title is not valid UTF-8 text"},
        {ANNOTATIONS_PROGRAM, store + "html sample-book --author " + bad, "annotations: html: --author is not valid UTF-8 text"},
        {ANNOTATIONS_PROGRAM, store + "sync --asset sample-book --asset " + bad, "annotations: sync: --asset is not valid UTF-8 text"},
        {ANNOTATIONS_PROGRAM, store + "show " + bad + " --snapshot '" + directory_.pathFor("pictures") + "'",
         "annotations: show: ASSET is not valid UTF-8 text"},
        // The sidecar's file name keys the generation kept for it in the user defaults.
        {ANNOTATIONS_PROGRAM, store + "export-sidecar " + bad, "annotations: export-sidecar: FILE is not valid UTF-8 text"},
        {SYNC_TOOL_PROGRAM, "--domain " + control + " get colour", "sync-tool: --domain holds U+0001, a character"},
        {SYNC_TOOL_PROGRAM, "set " + control + " blue", "sync-tool: set: KEY holds U+0001, a character"},
        {SYNC_TOOL_PROGRAM, "set " + noncharacter + " blue", "sync-tool: set: KEY holds U+FFFF, a character"},
        {SYNC_TOOL_PROGRAM, "get colour " + control, "sync-tool: get: KEY holds U+0001, a character"},
        {SYNC_TOOL_PROGRAM, "--server " + server + " sign-in " + control + " secret", "sync-tool: sign-in: NAME holds U+0001, a character"},
        {SYNC_TOOL_PROGRAM, "--server " + server + " sign-in alice " + control, "sync-tool: sign-in: SECRET holds U+0001, a character"},
        {SYNC_SERVER_PROGRAM, "--data '" + serverData + "' --add-account " + noncharacter,
         "sync-server: --add-account: an account name cannot hold U+FFFF"},
        {FAVORITES_PROGRAM, "add movie " + control, "favorites: the uid holds U+0001, a character"},
        {FAVORITES_PROGRAM, "add theater " + noncharacter, "favorites: the uid holds U+FFFF, a character"},
        {ANNOTATIONS_PROGRAM, store + "add sample-book --text fine --note " + control, "annotations: add: --note holds U+0001, a character"},
        {ANNOTATIONS_PROGRAM, store + "add " + noncharacter + " --note fine", "annotations: add: ASSET holds U+FFFF, a character"},
        {ANNOTATIONS_PROGRAM, store + "export-sidecar " + control, "annotations: export-sidecar: FILE holds U+0001, a character"},
    };
    const size_t requestsBefore = server_->requestCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        const auto refused = run(c.program, c.arguments);
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find(c.message), std::string::npos) << refused.output;
    }
    // Nothing was sent, stored or made.
    EXPECT_EQ(server_->requestCount(), requestsBefore);
    EXPECT_FALSE(std::filesystem::exists(serverData));
    EXPECT_FALSE(std::filesystem::exists(directory_.pathFor("notes")));
    EXPECT_FALSE(std::filesystem::exists(directory_.pathFor("pictures")));
    const auto favorites = run(FAVORITES_PROGRAM, "list");
    EXPECT_EQ(favorites.status, 0) << favorites.output;
    EXPECT_NE(favorites.output.find("favorite movies: (none)\nfavorite theaters: (none)"), std::string::npos) << favorites.output;

    // A value is bytes, not text: any is kept and read back as it was.
    const auto set = run(SYNC_TOOL_PROGRAM, "set colour " + bad);
    ASSERT_EQ(set.status, 0) << set.output;
    const auto got = run(SYNC_TOOL_PROGRAM, "get colour");
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_NE(got.output.find("colour: bad\xff\n"), std::string::npos) << got.output;
#endif
}

using ToolCommandLines = ToolTextArguments;

// An argument a tool refuses is named with what is wrong with it (exit 2), not answered with the usage
// alone: a URL with a space, a letter outside ASCII or a stray '%', a server that is no http one, an
// unknown command, a word missing or one too many.
TEST_F(ToolCommandLines, ARefusedArgumentSaysWhatIsWrong) {
#if !defined(SYNC_TOOL_PROGRAM) || !defined(ANNOTATIONS_PROGRAM) || !defined(FEED_TOOL_PROGRAM) || !defined(STORE_TOOL_PROGRAM)
    GTEST_SKIP() << "this tree does not build sync-tool, annotations, feed-tool and store-tool";
#else
    const std::string server = server_->baseURL();
    const std::string notes = "--store '" + directory_.pathFor("notes") + "' ";
    const std::string sqlite = "'" + directory_.pathFor("store.sqlite") + "'";
    struct Case {
        const char* program;
        std::string arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {FEED_TOOL_PROGRAM, "feed 'http://example.test/a feed.xml'",
         "feed-tool: \"http://example.test/a feed.xml\" is not a URL: it holds a space at character 22, which a URL cannot hold: "
         "write it percent-encoded, as %20"},
        {FEED_TOOL_PROGRAM, "feed 'https://example.test/caf\u00e9.xml'",
         "is not a URL: it holds \"\u00e9\" at character 25, outside ASCII: write it percent-encoded, as %C3%A9"},
        // In a host, a letter outside ASCII is written as the name's ASCII form: percent-encoded it names no host.
        {FEED_TOOL_PROGRAM, "feed 'http://b\u00fccher.example/feed.xml'",
         "is not a URL: it holds \"\u00fc\" at character 9, outside ASCII, in its host: write the host name in its ASCII form"},
        {FEED_TOOL_PROGRAM, "feed 'http://example.test/100%.xml'", "the '%' at character 24 is not followed by two hexadecimal digits"},
        {FEED_TOOL_PROGRAM, "feed 'http://example.test:80x/feed.xml'", "is not a URL: its port \"80x\" is not a number of at most five digits"},
        // A bracket is named where it stands: outside an IPv6 host it is the fault, not the host or port.
        {FEED_TOOL_PROGRAM, "feed 'http://example.test/feed?tags[]=a'",
         "is not a URL: it holds a '[' at character 30, which a URL holds only around an IPv6 host: write it percent-encoded, as %5B"},
        {FEED_TOOL_PROGRAM, "feed 'http://[::1/feed.xml'", "is not a URL: its host's '[' at character 8 is never closed by a ']'"},
        {FEED_TOOL_PROGRAM, "feed 'http://::1:8080/feed.xml'", "is not a URL: its host \"::1:8080\" holds a ':': an IPv6 address is written in brackets"},
        // The refused text is shown with what would drive the terminal, or is not UTF-8, percent-encoded.
        {FEED_TOOL_PROGRAM, "feed 'http://example.test/\x1b[2J\xff.xml'",
         "feed-tool: \"http://example.test/%1B[2J%FF.xml\" is not a URL: it holds U+001B at character 21"},
        {FEED_TOOL_PROGRAM, "frob feed.xml", "feed-tool: unknown command frob"},
        {FEED_TOOL_PROGRAM, "feed", "feed-tool: feed takes one file or URL"},
        {FEED_TOOL_PROGRAM, "strip a.html b.html", "feed-tool: strip takes one HTML file"},
        // With --snapshot, so that a player that took the item anyway ends instead of opening a window.
        {MEDIA_PLAYER_PROGRAM, "--snapshot '" + directory_.pathFor("shot.png") + "' 'http://example.test/a clip.mp4'",
         "media-player: \"http://example.test/a clip.mp4\" is not a URL: it holds a space at character 22"},
        {MEDIA_PLAYER_PROGRAM, "--snapshot '" + directory_.pathFor("shot.png") + "' 'https://example.test/\u00e7a.mp4'",
         "is not a URL: it holds \"\u00e7\" at character 22, outside ASCII: write it percent-encoded, as %C3%A7"},
        {ANNOTATIONS_PROGRAM, notes + "sync --server 'http://example.test/a b'",
         "annotations: --server: \"http://example.test/a b\" is not an http or https server"},
        {ANNOTATIONS_PROGRAM, notes + "sync --server ''", "annotations: --server: \"\" is not an http or https server"},
        {SYNC_TOOL_PROGRAM, "--server " + server + " frob", "sync-tool: unknown command frob"},
        {SYNC_TOOL_PROGRAM, "--server " + server + " get", "sync-tool: get needs at least one KEY"},
        {SYNC_TOOL_PROGRAM, "--server " + server + " set colour", "sync-tool: set needs a KEY and a VALUE"},
        {SYNC_TOOL_PROGRAM, "--server " + server + " sign-in alice", "sync-tool: sign-in needs a NAME and a SECRET"},
        {SYNC_TOOL_PROGRAM, "--server 'http://example.test/a b' get colour", "sync-tool: --server: \"http://example.test/a b\" is not an http"},
        {STORE_TOOL_PROGRAM, "--zip '" + directory_.pathFor("notes") + "'", "store-tool: --zip needs a SOURCE and an ARCHIVE"},
        {STORE_TOOL_PROGRAM, "--unzip a.zip", "store-tool: --unzip needs an ARCHIVE and a FOLDER"},
        {STORE_TOOL_PROGRAM, "--zip a b --bogus", "store-tool: unknown option --bogus (--zip takes only --without-parent)"},
        {STORE_TOOL_PROGRAM, "--unzip a.zip out extra", "store-tool: a word too many: extra"},
        {STORE_TOOL_PROGRAM, sqlite + " --fetch", "store-tool: --fetch needs an ENTITY"},
        {STORE_TOOL_PROGRAM, sqlite + " extra", "store-tool: a word too many: extra"},
        {LIBRARY_BROWSER_PROGRAM, "", "library-browser: no library folder given"},
        {LIBRARY_BROWSER_PROGRAM, "'" + directory_.pathFor("one") + "' '" + directory_.pathFor("two") + "'",
         "library-browser: one library folder at a time, not 2"},
    };
    const size_t requestsBefore = server_->requestCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        const auto refused = run(c.program, c.arguments);
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find(c.message), std::string::npos) << refused.output;
    }
    EXPECT_EQ(server_->requestCount(), requestsBefore);
    EXPECT_FALSE(std::filesystem::exists(directory_.pathFor("shot.png")));
#endif
}

using ToolOutput = ToolTextArguments;

// A tool whose standard output cannot be written (a full disk behind `>`; here a file open only for
// reading) says so and fails, where it exited 0 and left an empty file.
TEST_F(ToolOutput, OutputThatCannotBeWrittenFailsTheTool) {
#if !defined(SYNC_TOOL_PROGRAM) || !defined(ANNOTATIONS_PROGRAM) || !defined(FAVORITES_PROGRAM) || !defined(STORE_TOOL_PROGRAM)
    GTEST_SKIP() << "this tree does not build sync-tool, annotations, favorites and store-tool";
#else
    const std::string store = "--store '" + directory_.pathFor("notes") + "' ";
    const auto sample = run(ANNOTATIONS_PROGRAM, store + "--sample");
    ASSERT_EQ(sample.status, 0) << sample.output;
    const auto alice = addAccount("alice");
    ASSERT_EQ(run(SYNC_TOOL_PROGRAM, "--server " + server_->baseURL() + " sign-in alice '" + alice.secret + "'").status, 0);
    const auto set = run(SYNC_TOOL_PROGRAM, "set colour blue");
    ASSERT_EQ(set.status, 0) << set.output;
    const auto added = run(FAVORITES_PROGRAM, "add movie 101");
    ASSERT_EQ(added.status, 0) << added.output;
    const std::string readOnly = directory_.pathFor("read-only");
    ASSERT_EQ(runShellCommand(": > '" + readOnly + "'").status, 0);
    const struct {
        const char* program;
        std::string arguments;
    } cases[] = {
        {ANNOTATIONS_PROGRAM, store + "list"},
        {ANNOTATIONS_PROGRAM, store + "html sample-book"},
        {STORE_TOOL_PROGRAM, "'" + directory_.pathFor("notes/AEAnnotation_v10312011_1727.sqlite") + "'"},
        {FAVORITES_PROGRAM, "list"},
        {SYNC_TOOL_PROGRAM, "get colour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        // Written as it should be.
        const auto written = run(c.program, c.arguments);
        EXPECT_EQ(written.status, 0) << written.output;
        // Errors to the captured output, the output to a file it cannot write.
        const auto failed = run(c.program, c.arguments, "2>&1 1<'" + readOnly + "'");
        EXPECT_EQ(failed.status, 1) << failed.output;
        EXPECT_NE(failed.output.find(std::string(c.program).substr(std::string(c.program).rfind('/') + 1) + ": the output could not be written"), std::string::npos)
            << failed.output;
    }
#endif
}

}  // namespace
