#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "ImageIO/CGImageSource.h"
#include "Program/ProgramSettings.h"
#include "Support/ChildSanitizerOptions.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "SyncServer/SyncServer.h"

extern char** environ;

namespace {

// Runs `movie-browser` with the arguments, in a temporary home, and collects what it printed.
class ProgramTest : public TemporaryDirectoryTest {
protected:
    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };

    Run run(const std::vector<std::string>& arguments, std::vector<std::string> environment = {}, int boundSeconds = 120) {
        return runProgram(MOVIE_BROWSER_PROGRAM, arguments, std::move(environment), boundSeconds);
    }

    // Any of the project's programs, as `run` runs movie-browser; `home` is the home folder's name
    // in the temporary directory (two homes are two machines).
    Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   std::vector<std::string> environment = {}, int boundSeconds = 120, const std::string& home = "home") {
        const std::string outPath = pathFor("out.txt"), errPath = pathFor("err.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string name = std::filesystem::path(program).filename().string();
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The environment of this test without the program's own settings, in a home of its own: the
        // program's caches, favourites and defaults must not be another run's (tests run side by side).
        auto inherited = [](std::string_view entry) {
            for (std::string_view own : {"HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME="})
                if (entry.rfind(own, 0) == 0) return false;
            // Only the content host's encoded sample trailers are shared (MB_SHARED_CACHE_ROOT: in the
            // tree's test cache), with the other test programs of this build tree, so that the tour
            // does not encode them again.
            return entry.rfind("MB_", 0) != 0 || entry.rfind("MB_RESOURCES_DIR=", 0) == 0 ||
                   entry.rfind("MB_SHARED_CACHE_ROOT=", 0) == 0;
        };
        for (char** e = environ; *e; ++e)
            if (inherited(*e)) environment.emplace_back(*e);
        std::filesystem::create_directories(pathFor(home + "/.cache"));
        environment.emplace_back("HOME=" + pathFor(home));
        environment.emplace_back("MB_RECORD_OPENED_URLS=1");
        if (auto suppressions = childLeakSuppressions(); !suppressions.empty()) environment.push_back(suppressions);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        Run result;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);  // a failed start too, or its file actions leak
        if (spawned != 0) return result;
        // A bound, so that a hung program fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << name << " did not finish";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = read(outPath);
        result.err = read(errPath);
        return result;
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool isPNG(const std::string& path) { return read(path).rfind("\x89PNG", 0) == 0; }
};

TEST_F(ProgramTest, HelpListsEverySettingWithItsVariableAndABadOptionExitsWithTwo) {
    const Run help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const auto& setting : ProgramSettings::all()) {
        EXPECT_NE(help.out.find("--" + std::string(setting.option)), std::string::npos) << setting.option;
        EXPECT_NE(help.out.find(std::string(setting.environment)), std::string::npos) << setting.environment;
    }
    // Settings read where they are used (sync, trailers), not at launch, are listed too.
    for (const char* variable : {"MB_SYNC_SERVER", "MB_SYNC_INTERVAL", "MB_TRAILER_PREROLL"})
        EXPECT_NE(help.out.find(variable), std::string::npos) << variable;
    // And the ranges the numbers are held to.
    for (const char* range : {"a number from 1 to 86400", "each from 100 to 4096", "a number from 1 to 4"})
        EXPECT_NE(help.out.find(range), std::string::npos) << range;
    // A bad option, or a setting's bad value given as an option or in its variable: refused before
    // anything starts, with the option named (and the value's accepted form, for a setting).
    struct Bad {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string named;
    };
    for (const Bad& bad : std::initializer_list<Bad>{
             {{"--bogus"}, {}, "--bogus"},
             {{"--device", "watch"}, {}, "--device"},
             {{"--scale", "9"}, {}, "--scale"},
             {{"--snapshot", "x.png"}, {}, "--snapshot"},
             {{"--tour", "pictures", "--script", "wait"}, {}, "--script cannot go with --tour"},
             {{"--headless", "--script", "fly"}, {}, "--script: line 1: unknown action \"fly\""},
             {{"--content-host"}, {}, "--content-host"},
             {{"--max-feed-bytes", "16M"}, {}, "--max-feed-bytes (MB_MAX_FEED_BYTES): \"16M\" is not a byte count"},
             {{"--headless"}, {"MB_MAX_FEED_BYTES=-1"}, "--max-feed-bytes (MB_MAX_FEED_BYTES): \"-1\" is not a byte count"},
             {{"--screen-size", "0x0", "--headless"}, {}, "--screen-size (MB_SCREEN_SIZE): \"0x0\" is not a size in points, WIDTHxHEIGHT"},
             {{"--screen-size", "375", "--headless"}, {}, "--screen-size (MB_SCREEN_SIZE): \"375\" is not a size"},
             {{"--screen-size", "375x667x2", "--headless"}, {}, "--screen-size (MB_SCREEN_SIZE)"},
             {{"--headless"}, {"MB_SCREEN_SIZE=wide"}, "--screen-size (MB_SCREEN_SIZE): \"wide\" is not a size"},
             {{"--location", "999,999", "--headless"}, {}, "--location (MB_LOCATION): \"999,999\" is not \"latitude,longitude\""},
             {{"--location", "somewhere", "--headless"}, {}, "--location (MB_LOCATION): \"somewhere\" is not"},
             {{"--headless"}, {"MB_LOCATION=37.3,-200"}, "--location (MB_LOCATION): \"37.3,-200\" is not"},
             // Numbers out of range, or not numbers at all (NaN passes a comparison of range), go
             // no further than the others: no overflowed timer, no screen too large for memory.
             {{"--scale", "nan", "--headless"}, {}, "--scale takes a number from 1 to 4, not \"nan\""},
             {{"--scale", "inf", "--headless"}, {}, "--scale takes a number from 1 to 4"},
             {{"--headless"}, {"MB_SCREEN_SCALE=40"}, "--scale (MB_SCREEN_SCALE): \"40\" is not a number from 1 to 4"},
             {{"--headless"}, {"MB_SCREEN_SCALE=nan"}, "--scale (MB_SCREEN_SCALE): \"nan\" is not a number from 1 to 4"},
             {{"--screen-size", "1e-300x1e-300", "--headless"}, {},
              "--screen-size (MB_SCREEN_SIZE): \"1e-300x1e-300\" is not a size in points, WIDTHxHEIGHT (e.g. 375x667), each from 100 to 4096"},
             {{"--screen-size", "375x100000", "--headless"}, {}, "--screen-size (MB_SCREEN_SIZE): \"375x100000\" is not a size"},
             {{"--headless"}, {"MB_SCREEN_SIZE=nanxnan"}, "--screen-size (MB_SCREEN_SIZE): \"nanxnan\" is not a size"},
             {{"--sync-interval", "inf", "--headless"}, {},
              "--sync-interval (MB_SYNC_INTERVAL): \"inf\" is not a number of seconds from 1 to 86400"},
             {{"--sync-interval", "1e300", "--headless"}, {}, "--sync-interval (MB_SYNC_INTERVAL): \"1e300\" is not a number of seconds"},
             {{"--headless"}, {"MB_SYNC_INTERVAL=abc"}, "--sync-interval (MB_SYNC_INTERVAL): \"abc\" is not a number of seconds"},
             {{"--headless"}, {"MB_SYNC_INTERVAL=0"}, "--sync-interval (MB_SYNC_INTERVAL): \"0\" is not a number of seconds"},
             {{"--headless"}, {"MB_SYNC_INTERVAL=-1"}, "--sync-interval (MB_SYNC_INTERVAL): \"-1\" is not a number of seconds"},
             {{"--headless"}, {"MB_SYNC_INTERVAL=86401"}, "--sync-interval (MB_SYNC_INTERVAL): \"86401\" is not a number of seconds"},
         }) {
        const std::string what = bad.environment.empty() ? bad.arguments.front() : bad.environment.front();
        const Run r = run(bad.arguments, bad.environment);
        EXPECT_EQ(r.status, 2) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("movie-browser: ", 0), 0u) << what << ": " << r.err;
        EXPECT_NE(r.err.find(bad.named), std::string::npos) << what << ": " << r.err;
    }
}

// Every program prints its usage on standard output for --help and ends with 0 (a wrong option's
// usage goes to standard error with a failure, as each program's own tests check).
TEST_F(ProgramTest, EveryProgramPrintsItsUsageForHelp) {
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"movie-browser", MOVIE_BROWSER_PROGRAM},   {"content-host", CONTENT_HOST_PROGRAM},
        {"media-player", MEDIA_PLAYER_PROGRAM},     {"library-browser", LIBRARY_BROWSER_PROGRAM},
        {"annotations", ANNOTATIONS_PROGRAM},       {"store-tool", STORE_TOOL_PROGRAM},
        {"sync-tool", SYNC_TOOL_PROGRAM},           {"sync-server", SYNC_SERVER_PROGRAM},
#ifdef FAVORITES_PROGRAM
        {"favorites", FAVORITES_PROGRAM},
#endif
        {"feed-tool", FEED_TOOL_PROGRAM},           {"gallery", GALLERY_PROGRAM},
        {"uikit-resources", UIKIT_RESOURCES_PROGRAM},
    };
    for (const auto& [name, path] : programs) {
        SCOPED_TRACE(name);
        const Run help = runProgram(path, {"--help"}, {}, 60);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: " + name, 0), 0u) << help.out;
        EXPECT_EQ(help.err.find("usage:"), std::string::npos) << help.err;
    }
}

// The help's own script example, run as written, acts on the screen: the tab it taps is selected
// (the window refuses touches until its first network check answers, and the tap used to fall
// through unless a wait came first).
TEST_F(ProgramTest, TheHelpsScriptExampleWorksAsWritten) {
    const Run help = run({"--help"});
    const std::string lead = "--script TEXT          (headless) actions to run, e.g. \"";
    const size_t start = help.out.find(lead);
    ASSERT_NE(start, std::string::npos) << help.out;
    const size_t end = help.out.find('"', start + lead.size());
    ASSERT_NE(end, std::string::npos);
    const std::string example = help.out.substr(start + lead.size(), end - start - lead.size());
    ASSERT_NE(example.find("tap 'Top Charts'"), std::string::npos) << example;
    const std::string dump = pathFor("screen.txt");
    const Run r = run({"--headless", "--script", example, "--ax-dump", dump}, {"MB_LOCALE=en_US"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string read = ProgramTest::read(dump);
    EXPECT_NE(read.find("\"Top Charts\" [button,selected]"), std::string::npos) << read;
}

// Started headless with no content host configured: the built-in host feeds it, and the first screen
// is the Featured tab. The feeds and images it caches name the built-in host's address, which dies
// with the run: none is left in the user's caches, where a run beside it (on a host of its own) would
// take its trailer and image links from them, and the run's own caches folder goes when it ends.
TEST_F(ProgramTest, RunsHeadlessOnItsBuiltInHostAndSnapshotsTheFirstScreen) {
    const std::string picture = pathFor("first.png");
    const std::string temporary = pathFor("tmp");
    std::filesystem::create_directories(temporary);
    const Run r = run({"--headless", "--snapshot", picture}, {"TMPDIR=" + temporary});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(isPNG(picture));
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pathFor("home/.cache/moviebrowser"), ec))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " was cached where other runs read";
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the run's caches folder was left behind";
    // The picture waits for the posters in view: the first poster of the grid, under the slideshow,
    // is the host's coloured artwork, not the grey placeholder shown while it loads.
    const std::string bytes = read(picture);
    auto image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(std::vector<uint8_t>(bytes.begin(), bytes.end())), 0);
    ASSERT_TRUE(image);
    auto c = CGBitmapContextCreate(nullptr, image->width(), image->height(), 8, image->width() * 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(image->width()), static_cast<CGFloat>(image->height())), image);
    const uint8_t* pixel = static_cast<uint8_t*>(CGBitmapContextGetData(c)) + 700 * c->bytesPerRow() + 60 * 4;  // (30, 350) in points
    const int spread = std::max({pixel[0], pixel[1], pixel[2]}) - std::min({pixel[0], pixel[1], pixel[2]});
    EXPECT_GT(spread, 40) << "b " << int(pixel[0]) << " g " << int(pixel[1]) << " r " << int(pixel[2]);
}

TEST_F(ProgramTest, OpensGoodDeepLinksAndRefusesBadOnes) {
    struct Case {
        const char* url;
        int status;
    };
    const Case cases[] = {
        {"moviebrowser://tab/topcharts", 0},
        {"moviebrowser://app/detail/abc-123", 0},
        {"moviebrowser://app/detail/abc/extra", 2},
        {"moviebrowser://tab/nowhere", 2},
        {"moviebrowser://app/detail/%3Cscript%3E", 2},
        {"not a url at all", 2},
    };
    for (const Case& c : cases) {
        const Run r = run({"--headless", "--open", c.url}, {"MB_LOCALE=en_US"});
        EXPECT_EQ(r.status, c.status) << c.url << "\n" << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("cannot open"), std::string::npos) << c.url;
        }
    }
    // A script that cannot be read is refused before the application starts, the link included:
    // nothing is loaded, so nothing is waited for at exit (a host that holds its lists back).
    TestHTTPServer holding;
    holding.get("/iosdata/v2/trailers/just_added-lite.json", [&holding](const httplib::Request&, httplib::Response& response) {
        holding.gate().wait(std::chrono::seconds(50));  // opened as the server stops
        response.set_content("[]", "application/json");
    });
    for (const std::vector<std::string>& script : {std::vector<std::string>{"--script", "fly"},
                                                   std::vector<std::string>{"--script-file", pathFor("missing.txt")}}) {
        std::vector<std::string> arguments = {"--headless", "--content-host", holding.baseURL(), "--open", "moviebrowser://tab/nowhere"};
        arguments.insert(arguments.end(), script.begin(), script.end());
        const Run r = run(arguments, {"MB_LOCALE=en_US"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(script[0] == "--script" ? "unknown action \"fly\"" : "cannot read the script"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot open"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("still running at exit"), std::string::npos) << r.err;
        EXPECT_EQ(holding.requestCount(), 0u) << r.err;
    }
}

// A content host that cannot be reached brings the offline cover; one that answers nothing usable
// leaves each list saying it could not be loaded. Either way the program comes to rest: the script's
// last "wait" settles only when no spinner turns and nothing is retried over and over. The answer is
// awaited first: a "wait" alone can settle while a request is still out (its builder thread not yet
// run on a loaded machine), and the screen then reads neither the list nor the failure.
TEST_F(ProgramTest, ADeadOrBrokenContentHostEndsInItsFailureScreenAtRest) {
    // A port that refuses connections: bound, never listening.
    const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
    TestHTTPServer broken;  // 404 for every path
    TestHTTPServer junk;    // the trailers' list answered with junk and 200, 404 for the rest
    junk.serve("/iosdata/v2/trailers/just_added-lite.json", 200, "{not json", "application/json");
    struct Case {
        std::string name;
        std::string host;
        std::string script;
        std::vector<std::string> read;
    };
    const std::vector<Case> cases = {
        {"unresolvable", "http://no-such-host.invalid", "wait 2; wait", {"No Internet Connection"}},
        {"closed port", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "wait 2; wait", {"No Internet Connection"}},
        {"404s", broken.baseURL(), "wait 2; wait", {"Trailers could not be loaded."}},
        {"junk", junk.baseURL(), "wait 2; wait", {"Trailers could not be loaded."}},
        {"404s", broken.baseURL(), "wait 2; wait; tap 'Top Charts'; wait", {"The charts could not be loaded."}},
        {"404s", broken.baseURL(), "wait 2; wait; tap 'Calendar'; wait", {"Releases could not be loaded."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.script);
        const std::string dump = pathFor("screen.txt");
        const std::string script = c.script + "; ax wait '" + c.read.front() + "' 30; wait";
        const Run r = run({"--headless", "--content-host", c.host, "--script", script, "--ax-dump", dump}, {"MB_LOCALE=en_US"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string read = ProgramTest::read(dump);
        for (const std::string& text : c.read) EXPECT_NE(read.find(text), std::string::npos) << read;
    }
    ::close(closed);
}

// A failed search leaves its spinner turning until the term changes, the screen's only motion: a
// script still settles on it and its dump is written (such a screen once never settled: the spinner
// ticked every frame, 3,600 timer firings a minute, and the run ended with status 1).
TEST_F(ProgramTest, AScriptSettlesOnAFailedSearchsSpinner) {
    TestHTTPServer broken;  // 404 for every path, the search's included
    const std::string dump = pathFor("search.txt");
    const Run r = run({"--headless", "--content-host", broken.baseURL(), "--script",
                       "wait 2; wait; ax wait 'Trailers could not be loaded.' 30; tap 'Search'; wait; type 'Star'; key return; wait",
                       "--ax-dump", dump},
                      {"MB_LOCALE=en_US"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto requests = broken.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const TestHTTPServer::Record& request) { return request.path.find("quickfind_ios.php") != std::string::npos; }))
        << "no search was asked for";
    EXPECT_EQ(read(dump).find("No results"), std::string::npos) << read(dump);
}

// A slow host's answer is waited for: the dump holds what the list shows once the answer came (that it
// could not be loaded), not the spinner turning while it was on its way. A screen whose only motion is
// a spinner counts as settled, and a list waiting on a host was once taken for one.
TEST_F(ProgramTest, ADumpWaitsForASlowHostsAnswer) {
    TestHTTPServer slow;  // 404 for the rest
    slow.get("/iosdata/v2/trailers/just_added-lite.json", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the host's latency
        response.set_content("{not json", "application/json");
    });
    const std::string dump = pathFor("slow.txt");
    const Run r = run({"--headless", "--content-host", slow.baseURL(), "--ax-dump", dump}, {"MB_LOCALE=en_US"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read(dump).find("Trailers could not be loaded."), std::string::npos) << read(dump);

    // One that sends its answer a byte a second, longer than the patience for a host that sends
    // nothing: waited for while its bytes come.
    TestHTTPServer trickling;
    trickling.get("/iosdata/v2/trailers/just_added-lite.json", [](const httplib::Request&, httplib::Response& response) {
        // Of a type the server does not compress: a compressor would hold the bytes back to the end.
        response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            static const std::string body = "{not json" + std::string(9, ' ');
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            if (offset > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
            return sink.write(body.data() + offset, 1);
        });
    });
    const std::string slowly = pathFor("trickling.txt");
    const Run t = run({"--headless", "--content-host", trickling.baseURL(), "--ax-dump", slowly}, {"MB_LOCALE=en_US"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NE(read(slowly).find("Trailers could not be loaded."), std::string::npos) << read(slowly);

    // A host that answers nothing is not waited for without end: once a load has gone a while
    // without a byte the screen is dumped as it is, waiting.
    TestHTTPServer silent;
    silent.get("/iosdata/v2/trailers/just_added-lite.json", [&silent](const httplib::Request&, httplib::Response& response) {
        silent.gate().wait(std::chrono::seconds(50));  // opened as the server stops
        response.set_content("{not json", "application/json");
    });
    const std::string waiting = pathFor("silent.txt");
    const Run s = run({"--headless", "--content-host", silent.baseURL(), "--ax-dump", waiting}, {"MB_LOCALE=en_US"});
    EXPECT_EQ(s.status, 0) << s.err;
    ASSERT_TRUE(std::filesystem::exists(waiting)) << s.err;
    EXPECT_EQ(read(waiting).find("could not be loaded"), std::string::npos) << read(waiting);
}

// What the program logs goes to standard error, standard output being for what it is asked for: here
// that a cache's folder could not be made, with each of the run's first folder creations failing in
// turn (one of them is the cache's).
TEST_F(ProgramTest, WhatTheProgramLogsGoesToStandardError) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace";
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const Run r = runProgram("/usr/bin/strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=mkdir", "-e",
                                                     "inject=mkdir:error=EIO:when=" + std::to_string(n), MOVIE_BROWSER_PROGRAM,
                                                     "--headless", "--ax-dump", pathFor("screen.txt")},
                                 {"MB_LOCALE=en_US"});
        EXPECT_EQ(r.out, "") << r.err;
    }
}

// Where the named display cannot be opened (or none is named), SDL falls back to a video driver that
// shows nothing: the program says that the display could not be opened and ends, instead of running
// on with no window, silent.
TEST_F(ProgramTest, ADisplayThatCannotBeOpenedIsSaidAndNoWindowRunsUnseen) {
    const Run r = run({}, {"SDL_VIDEODRIVER=x11,offscreen", "DISPLAY=:65534", "WAYLAND_DISPLAY=", "MB_LOCALE=en_US"}, 60);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot open a window (the display could not be opened: DISPLAY is :65534); run with --headless instead"),
              std::string::npos)
        << r.err;
}

// Two machines (two homes) signed in to one account with `sync-tool` share favourites through the sync
// server: a movie added from its page on one shows in the other's Favorites tab, and the server
// keeps it under the account.
TEST_F(ProgramTest, AFavoriteAddedOnOneMachineShowsOnAnotherOfTheSameAccount) {
    SyncServerOptions options;
    options.port = 0;
    options.quiet = true;
    options.dataFolder = pathFor("server");
    std::string error;
    auto server = SyncServer::create(options, &error);
    ASSERT_TRUE(server && server->bind(&error)) << error;
    server->start();
    const auto secret = server->store().addAccount("alice", &error);
    ASSERT_TRUE(secret) << error;
    for (const char* home : {"home1", "home2"}) {
        const Run signedIn = runProgram(SYNC_TOOL_PROGRAM, {"--server", server->baseURL(), "sign-in", "alice", *secret}, {}, 60, home);
        ASSERT_EQ(signedIn.status, 0) << home << ": " << signedIn.out << signedIn.err;
    }
    const std::vector<std::string> environment = {"MB_LOCALE=en_US", "MB_SYNC_INTERVAL=1"};
    // The add is sent as the store writes it, and the program quits at once: its exit waits for the write.
    const std::string page = pathFor("page.txt");
    const Run adder = runProgram(MOVIE_BROWSER_PROGRAM,
                                 {"--headless", "--open", "moviebrowser://app/detail/20001", "--script",
                                  "wait; ax dump '" + page + "'; tap 'Share'; ax wait 'Add Movie to Favorites' 30; tap 'Add Movie to Favorites'; "
                                  "ax wait Share 30; wait"},
                                 environment, 120, "home1");
    ASSERT_EQ(adder.status, 0) << adder.err;
    // The movie's title, as its page's header reads it.
    const std::string pageText = read(page);
    const size_t header = pageText.find("\" [static-text,header]");
    ASSERT_NE(header, std::string::npos) << pageText;
    const size_t titleStart = pageText.rfind('"', header - 1) + 1;
    const std::string title = pageText.substr(titleStart, header - titleStart);
    const auto account = server->store().authenticate("alice", *secret);
    ASSERT_TRUE(account);
    const auto stored = server->store().entriesNewerThan(account->identifier, "com.kestrum.moviebrowser.ubiquity",
                                                         {{"favoriteMovies", 0}});
    ASSERT_EQ(stored.size(), 1u) << "the add did not reach the server";

    const std::string dump = pathFor("favorites.txt");
    const Run reader = runProgram(MOVIE_BROWSER_PROGRAM,
                                  {"--headless", "--open", "moviebrowser://tab/favorites", "--script",
                                   "wait; ax activate Movies; ax wait Edit 30", "--ax-dump", dump},
                                  environment, 120, "home2");
    EXPECT_EQ(reader.status, 0) << reader.err;  // Edit shows once there are favourites
    EXPECT_NE(read(dump).find("\"" + title + ", "), std::string::npos) << title << "\n" << read(dump);
}

// On a tablet the share sheet is a popover from the page's share button: every row the sheet offers
// closes it, and the next tap (the button again, a tab) does what it says instead of only closing a
// popover left open. A row this computer has no way to share by says so in an alert, which OK closes;
// mail and messages go to the desktop (recorded here) without one.
TEST_F(ProgramTest, EveryShareRowClosesTheTabletsPopoverAndTheNextTapCounts) {
    // The rows in the order tapped: the favourites row turns to its removal once the movie is one.
    const std::vector<std::string> rows = {"Cancel",   "AirDrop", "Message",       "Mail",
                                           "Twitter",  "Facebook", "Weibo",        "Tencent Weibo",
                                           "Copy Link", "Add Movie to Favorites", "Remove from Favorites"};
    const auto cannotShare = [](const std::string& row) {
        return row == "AirDrop" || row == "Twitter" || row == "Facebook" || row == "Weibo" || row == "Tencent Weibo";
    };
    // A row is carried out once the sheet has its items, which it gathers off the main loop, so a
    // settled main loop does not mean the row's work is done: what it shows next is waited for (the
    // alert, or the page with the sheet gone).
    std::string script = "wait";
    for (size_t i = 0; i < rows.size(); ++i) {
        script += "; tap 'Share'; ax wait '" + rows[i] + "' 30; tap '" + rows[i] + "'";
        if (cannotShare(rows[i]))
            script += "; ax wait OK 30; wait; ax dump '" + pathFor("alert" + std::to_string(i) + ".txt") + "'; tap 'OK'";
        script += "; ax wait Share 30; wait; ax dump '" + pathFor("after" + std::to_string(i) + ".txt") + "'";
    }
    // The Favorites tab (the tablet's opens on its theaters), and the movie there once it is a favourite again.
    script += "; tap 'Share'; ax wait 'Add Movie to Favorites' 30; tap 'Add Movie to Favorites'; ax wait Share 30; wait; "
              "tap 'Favorites'; ax wait Movies 30; ax activate Movies; ax wait Edit 30";
    const std::string dump = pathFor("favorites.txt");
    const Run r = run({"--headless", "--device", "tablet", "--open", "moviebrowser://app/detail/20001", "--script",
                       script, "--ax-dump", dump},
                      {"MB_LOCALE=en_US"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string after = read(pathFor("after" + std::to_string(i) + ".txt"));
        EXPECT_NE(after.find("\"Share\" [button]"), std::string::npos) << rows[i] << "\n" << after;  // the page
        EXPECT_EQ(after.find("AirDrop"), std::string::npos) << rows[i] << "\n" << after;
        EXPECT_EQ(after.find("Cannot Share"), std::string::npos) << rows[i] << "\n" << after;
        if (!cannotShare(rows[i])) continue;
        const std::string alert = read(pathFor("alert" + std::to_string(i) + ".txt"));
        EXPECT_NE(alert.find("Cannot Share"), std::string::npos) << rows[i] << "\n" << alert;
        EXPECT_NE(alert.find("This computer cannot share by " + rows[i] + "."), std::string::npos) << rows[i] << "\n" << alert;
    }
    EXPECT_NE(read(dump).find("Edit"), std::string::npos) << read(dump);
}

// The tour runs once per device, as a suite of its own each, so that the two run side by side and
// each stays well inside its bound on a busy two-core machine.
class ProgramTour : public ProgramTest {
protected:
    void expectTour(const char* device, const std::vector<std::string>& pictures) {
        const std::string out = pathFor("tour");
        // Fifty-odd screens, each waiting for its content from the built-in host. The bound only
        // catches a hang: the test's own time-out is longer still. The test checks which pictures
        // come, not their pixels: at one pixel per point the same tour costs about 40% less CPU. A
        // phone keeps its two: a phone of one pixel per point has no HD/SD picker to picture.
        std::vector<std::string> arguments{"--tour", out, "--device", device};
        if (std::string_view(device) != "phone") arguments.insert(arguments.end(), {"--scale", "1"});
        const Run r = run(arguments, {"MB_LOCALE=en_US"}, 1500);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string index = read(out + "/index.html");
        for (const std::string& name : pictures) {
            EXPECT_TRUE(isPNG(out + "/" + name)) << name;
            EXPECT_NE(index.find(name), std::string::npos) << name;
        }
    }
};

class ProgramTourPhone : public ProgramTour {};
class ProgramTourTablet : public ProgramTour {};

TEST_F(ProgramTourPhone, PicturesEveryScreenWithAnIndex) {
    expectTour("phone", {"phone-FeaturedViewController_iPhone.png", "phone-MostPopularViewController_iPhone.png",
                         "phone-CalendarViewController_iPhone.png",
                         "phone-InTheatersContainerViewController_iPhone.png",
                         "phone-FavoritesContainerViewController.png", "phone-NoWifiViewController.png",
                         "phone-SegmentedControlContainerViewController.png",
                         "phone-InTheatersContainerViewController_iPhone-theaters.png",
                         "phone-TheaterShowtimesViewController_iPhone.png",
                         "phone-TheaterDetailViewController_iPhone.png",
                         "phone-FeaturedViewController_iPhone-search.png",
                         "phone-TrailersViewController_iPhone-showtimes-disclosed.png",
                         // The UI kit gallery's pages follow, an animation's state taken mid-run.
                         "phone-UIKitGallery-expandinglabel-collapsed.png", "phone-UIKitGallery-slide-middle.png",
                         "phone-UIKitGallery-slide-end.png"});
    const std::string out = pathFor("tour");
    EXPECT_NE(read(out + "/phone-UIKitGallery-slide-middle.png"), read(out + "/phone-UIKitGallery-slide-end.png"));
}

TEST_F(ProgramTourTablet, PicturesEveryScreenWithAnIndex) {
    expectTour("tablet", {"tablet-SegmentedControlContainerViewController-Ratings.png",
                          "tablet-FeaturedViewController_iPad.png", "tablet-InTheatersViewController_iPad.png",
                          "tablet-NoWifiViewController.png", "tablet-InTheatersViewController_iPad-movies.png",
                          "tablet-InTheatersViewController_iPad-nolocation.png",
                          "tablet-FeaturedViewController_iPad-landscape.png",
                          "tablet-MostPopularViewController_iPad-store.png",
                          "tablet-ShowtimesViewController_iPad.png",
                          "tablet-InTheatersViewController_iPad-movies-disclosed.png",
                          "tablet-UIKitGallery-splitpop-open.png"});
}

}  // namespace
