#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSJSONSerialization.h"
#include "Hosts/AtkBridge.h"
#include "Support/ChildSanitizerOptions.h"
#include "Support/TestChildProcess.h"
#include "Support/TemporaryDirectory.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string candidate = directory + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A child process with its output in files; killed (and reaped) when it goes.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> arguments, std::vector<std::string> environment, const std::string& outputPath,
                 int stdoutFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (outputPath + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Whether it still runs; once it ended, its exit status goes to `status`.
    bool running(int* status = nullptr) {
        if (pid_ <= 0) return false;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == 0) return true;
        if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        pid_ = -1;
        return false;
    }
    // Asks the process to end, then makes sure it did.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (SteadyClock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The environment of this test without the variables named.
std::vector<std::string> environmentWithout(std::initializer_list<std::string_view> names) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool dropped = false;
        for (auto name : names) dropped = dropped || (entry.rfind(name, 0) == 0 && entry.size() > name.size() && entry[name.size()] == '=');
        if (!dropped) environment.emplace_back(entry);
    }
    return environment;
}

bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    while (!condition()) {
        if (SteadyClock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets an environment variable for the test's life and puts the old value back after it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// One element as a desktop client reads it: "depth role name".
struct WalkedElement {
    int depth;
    std::string role;
    std::string name;
    bool isElement;  // read as an element (it has the click), not only a group around elements
};

std::string take(gchar* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

void walk(AtspiAccessible* object, int depth, std::vector<WalkedElement>* out) {
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child) continue;
        AtspiAction* action = atspi_accessible_get_action_iface(child);
        const bool isElement = action && atspi_action_get_n_actions(action, nullptr) > 0;
        if (action) g_object_unref(action);
        out->push_back({depth, take(atspi_accessible_get_role_name(child, nullptr)), take(atspi_accessible_get_name(child, nullptr)),
                        isElement});
        walk(child, depth + 1, out);
        g_object_unref(child);
    }
}

// A private session bus for one test: its own dbus-daemon, and under it (started on demand) its own
// accessibility bus, both in the test's temporary directory.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::string& directory) : runtimeDirectory_(directory + "/runtime") {
        std::filesystem::create_directories(runtimeDirectory_);
        std::filesystem::permissions(runtimeDirectory_, std::filesystem::perms::owner_all);
        int fds[2];
        if (::pipe(fds) != 0) return;
        auto environment = environmentWithout({"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"});
        environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory_);
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{findProgram("dbus-daemon"), "--session", "--nofork", "--print-address=1"}, environment,
            directory + "/dbus-daemon.out", fds[1]);
        ::close(fds[1]);
        std::string line;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        address_ = line;
    }

    const std::string& address() const { return address_; }
    const std::string& runtimeDirectory() const { return runtimeDirectory_; }

private:
    std::string runtimeDirectory_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

// The address of the accessibility bus under a session bus (started on demand), asked over a
// connection of this test's own; empty when no answer comes.
std::string accessibilityBusAddress(const std::string& sessionAddress) {
    DBusError error;
    dbus_error_init(&error);
    std::string address;
    DBusConnection* connection = dbus_connection_open_private(sessionAddress.c_str(), &error);
    if (connection && dbus_bus_register(connection, &error)) {
        DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 30000, &error);
        const char* text = nullptr;
        if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) address = text;
        if (reply) dbus_message_unref(reply);
        dbus_message_unref(call);
    }
    if (connection) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    dbus_error_free(&error);
    return address;
}

std::vector<WalkedElement> walkAll(AtspiAccessible* application) {
    std::vector<WalkedElement> elements;
    walk(application, 0, &elements);
    return elements;
}

std::string describe(const std::vector<WalkedElement>& elements) {
    std::string text;
    for (const auto& e : elements) text += std::string(static_cast<size_t>(e.depth) * 2, ' ') + e.role + " \"" + e.name + "\"\n";
    return text;
}

// The first element, depth first, with that role and name (a new reference), or nullptr.
AtspiAccessible* findElement(AtspiAccessible* object, const std::string& role, const std::string& name) {
    const gint count = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child) continue;
        if (take(atspi_accessible_get_role_name(child, nullptr)) == role && take(atspi_accessible_get_name(child, nullptr)) == name)
            return child;
        AtspiAccessible* found = findElement(child, role, name);
        g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

class AtkBridgeSession : public TemporaryDirectoryTest {
protected:
    // Whether this machine can run a desktop session's buses.
    static bool hasDesktopBuses() {
        return !findProgram("dbus-daemon").empty() && std::filesystem::exists("/usr/share/dbus-1/services/org.a11y.Bus.service");
    }

    // Runs the program headless to its end; answers its exit status.
    int runHeadless(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {MOVIE_BROWSER_PROGRAM, "--headless"});
        ChildProcess headless(arguments, programEnvironment(), pathFor("headless.out"));
        int status = -1;
        waitFor([&] { return !headless.running(&status); }, 300);
        return status;
    }

    // The program runs in a home of this test's own: another run's favourites or caches would
    // change the screens the test reads.
    std::vector<std::string> programEnvironment() const {
        auto environment = environmentWithout({"SDL_VIDEODRIVER", "MB_ACCESSIBILITY", "MB_LOCALE", "HOME", "XDG_CACHE_HOME",
                                               "XDG_DATA_HOME", "XDG_CONFIG_HOME", "AT_SPI_BUS_ADDRESS"});
        std::filesystem::create_directories(pathFor("home"));
        environment.push_back("HOME=" + pathFor("home"));
        environment.push_back("SDL_VIDEODRIVER=dummy");
        environment.push_back("MB_LOCALE=en_US");
        if (auto suppressions = childLeakSuppressions(); !suppressions.empty()) environment.push_back(suppressions);
        return environment;
    }

    // The running program's application on the desktop, or nullptr.
    static AtspiAccessible* findApplication(pid_t pid) {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        AtspiAccessible* found = nullptr;
        const gint count = atspi_accessible_get_child_count(desktop, nullptr);
        for (gint i = 0; i < count && !found; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!application) continue;
            if (static_cast<pid_t>(atspi_accessible_get_process_id(application, nullptr)) == pid)
                found = application;
            else
                g_object_unref(application);
        }
        g_object_unref(desktop);
        return found;
    }
};

}  // namespace

TEST_F(AtkBridgeSession, ADesktopClientReadsTheWindowAndActivatesAButton) {
    if (!hasDesktopBuses())
        GTEST_SKIP() << "needs dbus-daemon and the accessibility bus (Debian packages dbus-daemon and at-spi2-core)";
    PrivateSessionBus bus(temporaryPath());
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";

    // This process is the desktop's client; the program is started on the same bus and finds the
    // accessibility bus through it. The client is given the accessibility bus's address instead:
    // libdbus reads the session bus's address once per process, so in a test program that used the
    // session bus before (a window host's SDL does) a look-up would still ask that old bus.
    ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    ScopedVariable runtime("XDG_RUNTIME_DIR", bus.runtimeDirectory().c_str());
    ScopedVariable display("DISPLAY", nullptr);
    const std::string accessibilityBus = accessibilityBusAddress(bus.address());
    ASSERT_FALSE(accessibilityBus.empty()) << "the session bus did not start the accessibility bus";
    ScopedVariable direct("AT_SPI_BUS_ADDRESS", accessibilityBus.c_str());
    ASSERT_EQ(atspi_init(), 0);

    ChildProcess program({MOVIE_BROWSER_PROGRAM, "--device", "phone", "--no-vsync"}, programEnvironment(), pathFor("program.out"));
    ASSERT_GT(program.pid(), 0);

    AtspiAccessible* application = nullptr;
    ASSERT_TRUE(waitFor([&] { return program.running() && (application = findApplication(program.pid())) != nullptr; }, 120))
        << readFile(pathFor("program.out.err"));
    EXPECT_EQ(take(atspi_accessible_get_name(application, nullptr)), "Movie Browser");

    // The tab bar shows once the application has launched; its Favorites button is clicked as a
    // desktop screen reader does, through the element's action.
    AtspiAccessible* favorites = nullptr;
    ASSERT_TRUE(waitFor([&] {
        atspi_accessible_clear_cache(application);
        favorites = findElement(application, "push button", "Favorites");
        return favorites != nullptr;
    }, 120)) << describe(walkAll(application));
    AtspiAction* action = atspi_accessible_get_action_iface(favorites);
    ASSERT_TRUE(action);
    EXPECT_EQ(take(atspi_action_get_action_name(action, 0, nullptr)), "click");

    // The window refuses touches until its network check answers, a second after launch: the
    // click is repeated until the Favorites screen comes up and settles, two readings a moment
    // apart agreeing.
    std::vector<WalkedElement> screen, before;
    auto favoritesShown = [&] {
        // The empty Favorites screen (this test's home holds no favourites) says what belongs there.
        return std::any_of(screen.begin(), screen.end(), [](const WalkedElement& e) {
            return e.name == "Theaters you mark as favorites appear here.";
        });
    };
    ASSERT_TRUE(waitFor([&] {
        EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
        return waitFor([&] {
            atspi_accessible_clear_cache(application);
            screen = walkAll(application);
            return favoritesShown();
        }, 3);
    }, 60)) << describe(screen);
    g_object_unref(action);
    g_object_unref(favorites);
    ASSERT_TRUE(waitFor([&] {
        before = std::move(screen);
        atspi_accessible_clear_cache(application);
        screen = walkAll(application);
        return favoritesShown() && describe(screen) == describe(before);
    }, 60)) << describe(screen);

    // The headless inspector reads the same screen the same way: its elements, in order, at the
    // same depths (the window is the desktop's first level).
    ASSERT_EQ(runHeadless({"--device", "phone", "--script", "wait 1.5; ax activate \"Favorites\"; wait", "--ax-dump",
                           pathFor("favorites.json")}),
              0)
        << readFile(pathFor("headless.out.err"));
    const auto dump = NSJSONSerialization::JSONObjectWithData_options_error(readFile(pathFor("favorites.json")));
    ASSERT_TRUE(dump);
    std::vector<std::string> inspected, walked;
    const Value& dumped = (*dump)["elements"];
    for (size_t i = 0; i < dumped.count(); ++i)
        inspected.push_back(std::to_string(dumped.at(i)["depth"].integerValue() + 1) + " " + dumped.at(i)["label"].stringValue());
    for (const auto& e : screen)
        if (e.isElement) walked.push_back(std::to_string(e.depth) + " " + e.name);
    EXPECT_FALSE(inspected.empty());
    EXPECT_EQ(walked, inspected) << describe(screen);
    g_object_unref(application);
    program.stop();
    atspi_exit();
}

// The developer programs with a window use the same host, so the desktop finds each of them by its
// window's title, with the elements of its screen. The desktop client runs in a process of its own
// (the test below): the accessibility client library starts once per process and cannot start
// again on another bus after it ended.
TEST_F(AtkBridgeSession, TheDeveloperProgramsWithAWindowAreOnTheBusToo) {
    if (!hasDesktopBuses())
        GTEST_SKIP() << "needs dbus-daemon and the accessibility bus (Debian packages dbus-daemon and at-spi2-core)";
    TestChildProcess client("AtkBridgeSession.DeveloperProgramsAsADesktopClientSeesThem",
                            {"MB_TEST_DESKTOP_CLIENT_DIR=" + temporaryPath()});
    ASSERT_TRUE(client.started());
    EXPECT_EQ(client.wait(), 0) << "the desktop client's process failed (its output is above)";
}

TEST_F(AtkBridgeSession, DeveloperProgramsAsADesktopClientSeesThem) {
    const char* directory = std::getenv("MB_TEST_DESKTOP_CLIENT_DIR");
    if (!directory) GTEST_SKIP() << "run by TheDeveloperProgramsWithAWindowAreOnTheBusToo in a process of its own";
    PrivateSessionBus bus(directory);
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    ScopedVariable runtime("XDG_RUNTIME_DIR", bus.runtimeDirectory().c_str());
    ScopedVariable display("DISPLAY", nullptr);
    const std::string accessibilityBus = accessibilityBusAddress(bus.address());
    ASSERT_FALSE(accessibilityBus.empty()) << "the session bus did not start the accessibility bus";
    ScopedVariable direct("AT_SPI_BUS_ADDRESS", accessibilityBus.c_str());
    ASSERT_EQ(atspi_init(), 0);

    std::filesystem::create_directories(pathFor("books"));
    struct Case {
        std::vector<std::string> command;
        const char* application;  // the window's title
        const char* element;      // an element of its first screen, by name and role (any element when null)
        const char* role;
    };
    const Case cases[] = {
        {{LIBRARY_BROWSER_PROGRAM, "--device", "phone", "--no-vsync", pathFor("books")}, "Library", "Edit", "push button"},
        {{MEDIA_PLAYER_PROGRAM, "--device", "phone", "--no-vsync", pathFor("no-such-film.mp4")}, "Media Player", nullptr, nullptr},
        {{ANNOTATIONS_PROGRAM, "show", "sample-book", "--device", "phone"}, "The Keeper of Gull Point", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application);
        const std::string output = pathFor(std::string(c.application) + ".out");
        ChildProcess program(c.command, programEnvironment(), output);
        ASSERT_GT(program.pid(), 0);
        AtspiAccessible* application = nullptr;
        ASSERT_TRUE(waitFor([&] { return program.running() && (application = findApplication(program.pid())) != nullptr; }, 120))
            << readFile(output + ".err");
        EXPECT_EQ(take(atspi_accessible_get_name(application, nullptr)), c.application);
        std::vector<WalkedElement> screen;
        EXPECT_TRUE(waitFor([&] {
            atspi_accessible_clear_cache(application);
            screen = walkAll(application);
            if (!c.element) return std::any_of(screen.begin(), screen.end(), [](const WalkedElement& e) { return e.isElement; });
            return std::any_of(screen.begin(), screen.end(), [&](const WalkedElement& e) { return e.role == c.role && e.name == c.element; });
        }, 60)) << describe(screen);
        g_object_unref(application);
        program.stop();
    }
    atspi_exit();
}

// Without a session bus, or with one that does not answer, nothing starts and the reason says why.
TEST_F(AtkBridgeSession, StartsOnlyWhenASessionBusAnswers) {
    const std::string emptyRuntime = pathFor("empty-runtime");
    std::filesystem::create_directories(emptyRuntime);
    struct Case {
        const char* address;
        const char* reason;
    };
    const std::string deadAddress = "unix:path=" + pathFor("no-such-bus");
    const Case cases[] = {
        {nullptr, "no session bus"},
        {deadAddress.c_str(), "the session bus does not answer"},
    };
    for (const Case& c : cases) {
        ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", c.address);
        ScopedVariable runtime("XDG_RUNTIME_DIR", emptyRuntime.c_str());
        std::string reason;
        EXPECT_FALSE(AtkBridge::hasSessionBus(&reason));
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        AtkBridgeSource source;
        source.read = [] { return std::vector<UIAccessibilityReadElement>{}; };
        reason.clear();
        EXPECT_EQ(AtkBridge::start(source, "Movie Browser", &reason), nullptr);
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    }
}
