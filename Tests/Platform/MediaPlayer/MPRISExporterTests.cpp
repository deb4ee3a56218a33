/*
 * Tests MPRISExporter over a real D-Bus connection, on a dbus-daemon started for the test alone.
 * The fixture publishes a sample item in an MPNowPlayingInfoCenter, starts the exporter on the
 * private bus, and connects a second client that plays the desktop's part. Commands go from that
 * client through the exporter to the MPRemoteCommandCenter, whose targets append to received and
 * events; state goes the other way, from the info center to the properties the client reads. Where
 * no daemon can be started, the test is skipped.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "MediaPlayer/MPRISExporter.h"

// POSIX leaves it to the program to declare environ; posix_spawn gets it so that the daemon
// inherits the environment.
extern char** environ;

namespace {

// A private session bus: a dbus-daemon of the test's own.
class MPRISPrivateBus {
public:
    // Each way this can fail leaves address_ empty, which the fixture takes as its sign to skip:
    // no program found, no pipe, a spawn that fails, or a daemon that exits before it prints.
    MPRISPrivateBus() {
        const char* candidates[] = {"/usr/bin/dbus-daemon", "/bin/dbus-daemon"};
        std::string program;
        for (const char* c : candidates)
            if (std::filesystem::exists(c)) program = c;
        if (program.empty()) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, which is where
        // --print-address=1 sends the address.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string printAddress = "--print-address=1";
        // With --nofork the daemon stays the direct child, so pid_ is the process the destructor
        // must signal and wait for.
        char* argv[] = {program.data(), const_cast<char*>("--session"), const_cast<char*>("--nofork"), printAddress.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent has closed its own write end, so a daemon that dies early ends the read
        // instead of blocking it for good. The address is read byte by byte up to its newline,
        // which is left out.
        char c = 0;
        while (pid_ && ::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(fds[0]);
    }
    ~MPRISPrivateBus() {
        if (!pid_) return;
        ::kill(pid_, SIGTERM);
        // Waiting reaps the child, so no zombie is left and the daemon is gone when the destructor
        // returns.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    const std::string& address() const { return address_; }

private:
    // 0 means no daemon runs. The destructor must check for it, because kill with pid 0 signals
    // the caller's whole process group.
    pid_t pid_ = 0;
    std::string address_;
};

class MPRISExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves SetUp here, but googletest still calls TearDown, which therefore has to
        // cope with a null exporter and client.
        if (bus_.address().empty()) GTEST_SKIP() << "needs dbus-daemon (Debian package dbus-daemon)";
        info = std::make_shared<MPNowPlayingInfoCenter>();
        commands = std::make_shared<MPRemoteCommandCenter>();
        Value nowPlaying(Value::Dictionary{});
        nowPlaying.set(MPMediaItemPropertyTitle, "Sample episode");
        nowPlaying.set(MPMediaItemPropertyPlaybackDuration, 120.0);
        nowPlaying.set(MPNowPlayingInfoPropertyElapsedPlaybackTime, 12.5);
        nowPlaying.set(MPNowPlayingInfoPropertyPlaybackRate, 1.0);
        info->setNowPlayingInfo(nowPlaying);
        std::string error;
        exporter = MPRISExporter::start({bus_.address(), "test_player", "Test Player"}, info, commands, &error);
        ASSERT_TRUE(exporter) << error;
        GError* err = nullptr;
        // The address is that of a bus, not of a single peer, so the message bus flag is needed:
        // it makes GIO register with the daemon and get a name of its own.
        client = g_dbus_connection_new_for_address_sync(
            bus_.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &err);
        ASSERT_TRUE(client) << (err ? err->message : "");
        // Commands record what they received.
        auto record = [this](const char* name) {
            return [this, name](const MPRemoteCommandEvent& e) {
                received.push_back(name);
                events.push_back(e);
                return MPRemoteCommandHandlerStatusSuccess;
            };
        };
        // The names given here are the ones the test compares with received.
        commands->togglePlayPauseCommand()->addTarget(this, record("toggle"));
        commands->nextTrackCommand()->addTarget(this, record("next"));
        commands->skipForwardCommand()->addTarget(this, record("skipForward"));
        commands->skipBackwardCommand()->addTarget(this, record("skipBackward"));
        commands->changePlaybackPositionCommand()->addTarget(this, record("position"));
        commands->changePlaybackRateCommand()->addTarget(this, record("rate"));
    }
    void TearDown() override {
        // The exporter goes while the daemon still runs, since bus_ lives until the fixture itself
        // is destroyed.
        exporter.reset();
        if (client) g_object_unref(client);
    }

    // Calls a player method; the error's message, empty on success.
    std::string call(const char* method, GVariant* parameters = nullptr) {
        // The call blocks this thread for at most 5000 ms and no main loop runs meanwhile, so the
        // reply has to come without this thread's help. A floating parameters variant is consumed
        // by the call.
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(client, exporter->busName().c_str(), "/org/mpris/MediaPlayer2",
                                                      "org.mpris.MediaPlayer2.Player", method, parameters, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
        if (reply) g_variant_unref(reply);
        std::string message = err ? err->message : "";
        if (err) g_error_free(err);
        return message;
    }
    // Gives the caller a reference to unref, or null when the call fails, whose error is not kept.
    // Get answers with a variant inside a tuple; g_variant_get takes a new reference to the inner
    // value, so the reply can be released first.
    GVariant* property(const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(client, exporter->busName().c_str(), "/org/mpris/MediaPlayer2",
                                                      "org.freedesktop.DBus.Properties", "Get",
                                                      g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", name), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return nullptr;
        GVariant* inner = nullptr;
        g_variant_get(reply, "(v)", &inner);
        g_variant_unref(reply);
        return inner;
    }
    // Writes Rate through the standard Properties interface and, like call(), returns the error's
    // message, empty on success.
    std::string setRate(double rate) {
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            client, exporter->busName().c_str(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Set",
            g_variant_new("(ssv)", "org.mpris.MediaPlayer2.Player", "Rate", g_variant_new_double(rate)), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
        if (reply) g_variant_unref(reply);
        std::string message = err ? err->message : "";
        if (err) g_error_free(err);
        return message;
    }

    // Declared first so that it is destroyed last, after everything that may be connected to it.
    MPRISPrivateBus bus_;
    std::shared_ptr<MPNowPlayingInfoCenter> info;
    std::shared_ptr<MPRemoteCommandCenter> commands;
    std::unique_ptr<MPRISExporter> exporter;
    GDBusConnection* client = nullptr;
    // Filled together with events: the same index in both is the same command, until the test
    // clears this one alone.
    std::vector<std::string> received;
    std::vector<MPRemoteCommandEvent> events;
};

TEST_F(MPRISExporterTest, ShowsWhatPlaysAndPassesCommandsOn) {
    GVariant* status = property("PlaybackStatus");
    ASSERT_TRUE(status);
    EXPECT_STREQ(g_variant_get_string(status, nullptr), "Playing");
    g_variant_unref(status);
    GVariant* position = property("Position");
    ASSERT_TRUE(position);
    // MPRIS counts in microseconds: 12.5 s is 12500000, and the duration of 120 s is 120000000
    // below.
    EXPECT_EQ(g_variant_get_int64(position), 12500000);
    g_variant_unref(position);
    GVariant* metadata = property("Metadata");
    ASSERT_TRUE(metadata);
    const gchar* title = nullptr;
    // The "&s" format borrows the string from metadata, so title is valid only until metadata is
    // released.
    EXPECT_TRUE(g_variant_lookup(metadata, "xesam:title", "&s", &title));
    EXPECT_STREQ(title, "Sample episode");
    gint64 length = 0;
    EXPECT_TRUE(g_variant_lookup(metadata, "mpris:length", "x", &length));
    EXPECT_EQ(length, 120000000);
    g_variant_unref(metadata);

    EXPECT_EQ(call("PlayPause"), "");
    EXPECT_EQ(call("Next"), "");
    // The sign chooses the command and the size its interval: -30000000 microseconds arrives as
    // skipBackward with 30 seconds.
    EXPECT_EQ(call("Seek", g_variant_new("(x)", gint64{-30000000})), "");
    EXPECT_EQ(call("SetPosition", g_variant_new("(ox)", exporter->trackId().c_str(), gint64{60000000})), "");
    EXPECT_EQ(setRate(1.5), "");
    // An assertion that ends the test on failure, because the lines after it index into events.
    ASSERT_EQ(received, (std::vector<std::string>{"toggle", "next", "skipBackward", "position", "rate"}));
    EXPECT_EQ(events[2].interval, 30);
    EXPECT_EQ(events[3].positionTime, 60);
    EXPECT_EQ(events[4].playbackRate, 1.5f);

    // Refused: another track's position, a position past the end or negative, rates that are not
    // positive numbers. None reaches the commands.
    received.clear();
    // One second lies well inside the item, so only the foreign track id can be the cause of this
    // refusal. The next two have the right track, at 500 s of 120 s and at one microsecond below
    // zero.
    EXPECT_NE(call("SetPosition", g_variant_new("(ox)", "/org/mpris/MediaPlayer2/Track/999", gint64{1000000})), "");
    EXPECT_NE(call("SetPosition", g_variant_new("(ox)", exporter->trackId().c_str(), gint64{500000000})), "");
    EXPECT_NE(call("SetPosition", g_variant_new("(ox)", exporter->trackId().c_str(), gint64{-1})), "");
    for (double rate : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0, 0.0}) EXPECT_NE(setRate(rate), "") << rate;
    EXPECT_NE(call("OpenUri", g_variant_new("(s)", "file:///etc/passwd")), "");
    EXPECT_TRUE(received.empty());

    // A pause reaches the desktop.
    Value paused = info->nowPlayingInfo();
    // Only the rate changes; the other entries come along from the current info. The status is
    // read straight after, with no wait, so the change must already be visible to the client.
    paused.set(MPNowPlayingInfoPropertyPlaybackRate, 0.0);
    info->setNowPlayingInfo(paused);
    status = property("PlaybackStatus");
    ASSERT_TRUE(status);
    EXPECT_STREQ(g_variant_get_string(status, nullptr), "Paused");
    g_variant_unref(status);
}

}  // namespace
