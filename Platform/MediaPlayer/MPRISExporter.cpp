/*
 * Publishes the now-playing dictionary on D-Bus under the MPRIS interfaces and turns incoming
 * method calls into remote commands. start() connects to the bus and launches a thread with a
 * private GLib main context, where GIO delivers calls through the callback table to State. In the
 * other direction, the info center's observer stores each new dictionary under a mutex and has
 * that thread emit PropertiesChanged. The destructor undoes this in a fixed order: observer, loop,
 * thread, leftover callbacks, connection.
 */
#include "MediaPlayer/MPRISExporter.h"

#include "System/ThreadStart.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr const char* kMPRISPath = "/org/mpris/MediaPlayer2";
constexpr const char* kMPRISRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kMPRISPlayerInterface = "org.mpris.MediaPlayer2.Player";
// MPRIS reserves this path for "no current track"; trackIdLocked() answers it while the dictionary
// is empty.
constexpr const char* kMPRISNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// The player's rates: the speeds it offers.
constexpr double kMPRISMinimumRate = 0.5;
// Both limits serve twice: as the MinimumRate and MaximumRate properties and as the clamp in
// setProperty(), so what is advertised and what is applied stay the same.
constexpr double kMPRISMaximumRate = 2.0;

// GIO parses this text in start() and accepts calls according to it. The order and number of
// interfaces matter: the thread registers interfaces[0] and interfaces[1], so a third one would
// also need a longer loop and a larger objectIds. Rate is the one property marked writable,
// matching setProperty().
constexpr const char* kMPRISIntrospection = R"XML(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition"><arg direction="in" name="TrackId" type="o"/><arg direction="in" name="Position" type="x"/></method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)XML";

}  // namespace

// Everything the D-Bus callbacks need, reached through a raw pointer that GIO holds as user data.
// The GLib pointers are not released by this struct: ~MPRISExporter does it, or the branch in
// start() for a thread that could not be started.
struct MPRISExporter::State {
    std::shared_ptr<MPNowPlayingInfoCenter> info;
    std::shared_ptr<MPRemoteCommandCenter> commands;
    std::string identity, busName;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint ownerId = 0;
    // One id for each registered interface; 0 means that registration failed, and teardown skips
    // it.
    guint objectIds[2] = {0, 0};
    uint64_t observer = 0;
    std::thread thread;

    // Guards the three fields below, which published() writes on the publishing thread while D-Bus
    // calls read them on the exporter's thread. It is not recursive, so the methods ending in
    // "Locked" expect the caller to hold it and must not call property().
    mutable std::mutex mutex;
    Value shown;           // the now-playing dictionary on show
    std::string trackKey;  // what names the track (title, album, length)
    uint64_t trackNumber = 0;

    // The caller holds the mutex. With trackNumber at 3 the path ends in "/Track/3"; an empty
    // dictionary gives the NoTrack path whatever the number is.
    std::string trackIdLocked() const {
        if (shown.count() == 0) return kMPRISNoTrack;
        return "/org/mpris/MediaPlayer2/Track/" + std::to_string(trackNumber);
    }

    // Answers one property from the current dictionary, both for D-Bus reads and for announce().
    // It returns a new floating GVariant, or nullptr for an unknown name, which mprisGetProperty()
    // turns into a D-Bus error. It takes the mutex itself, so it must not be called with the mutex
    // held.
    GVariant* property(const std::string& interface, const std::string& name) {
        std::lock_guard lock(mutex);
        if (interface == kMPRISRootInterface) {
            if (name == "CanQuit" || name == "CanRaise" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
            if (name == "Identity") return g_variant_new_string(identity.c_str());
            if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
            return nullptr;
        }
        // The root interface has returned by now; any other interface name is treated as the
        // player's.
        const double rate = shown[MPNowPlayingInfoPropertyPlaybackRate].doubleValue();
        if (name == "PlaybackStatus") return g_variant_new_string(shown.count() == 0 ? "Stopped" : (rate != 0 ? "Playing" : "Paused"));
        if (name == "Rate") {
            // A paused player has rate 0, but MPRIS expresses pausing through PlaybackStatus and
            // does not want a Rate of 0. So the default rate stands in while paused, and 1.0 when
            // that is not positive either. Reverse play loses its sign: -2 is reported as 2.
            const double r = rate != 0 ? std::fabs(rate) : shown[MPNowPlayingInfoPropertyDefaultPlaybackRate].doubleValue();
            return g_variant_new_double(r > 0 ? r : 1.0);
        }
        if (name == "Metadata") return metadataLocked();
        if (name == "Volume") return g_variant_new_double(1.0);
        if (name == "Position") {
            // MPRIS counts in microseconds: 12.5 s becomes 12500000. The finite check comes before
            // the cast because converting NaN or infinity to an integer is undefined; such values,
            // like negative ones, are answered with 0.
            const double elapsed = shown[MPNowPlayingInfoPropertyElapsedPlaybackTime].doubleValue();
            return g_variant_new_int64(std::isfinite(elapsed) && elapsed > 0 ? static_cast<gint64>(elapsed * 1e6) : 0);
        }
        if (name == "MinimumRate") return g_variant_new_double(kMPRISMinimumRate);
        if (name == "MaximumRate") return g_variant_new_double(kMPRISMaximumRate);
        // Covers the six Can properties of the player interface. They are TRUE regardless of
        // whether a command has a target or is enabled.
        if (name.rfind("Can", 0) == 0) return g_variant_new_boolean(TRUE);
        return nullptr;
    }

    // Builds the a{sv} metadata map; the caller holds the mutex. Only the track id is present in
    // every case; the other entries are left out when the dictionary has no usable value for them.
    GVariant* metadataLocked() {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(trackIdLocked().c_str()));
        // An unknown, infinite or zero length leaves out mpris:length instead of sending 0, and
        // keeps non-finite values away from the integer cast.
        const double duration = shown[MPMediaItemPropertyPlaybackDuration].doubleValue();
        if (std::isfinite(duration) && duration > 0)
            g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(static_cast<gint64>(duration * 1e6)));
        // GLib takes NUL-terminated text, which a value's string view need not be.
        if (const auto title = shown[MPMediaItemPropertyTitle].asString())
            g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(std::string(*title).c_str()));
        if (const auto album = shown[MPMediaItemPropertyAlbumTitle].asString())
            g_variant_builder_add(&builder, "{sv}", "xesam:album", g_variant_new_string(std::string(*album).c_str()));
        if (const auto artist = shown[MPMediaItemPropertyArtist].asString()) {
            // This copy has to outlive the array, which only points into it. xesam:artist is a
            // list of strings in MPRIS, so the single artist is sent as a list of one.
            const std::string name(*artist);
            const gchar* artists[] = {name.c_str(), nullptr};
            g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
        }
        return g_variant_builder_end(&builder);
    }

    // A new dictionary: on the exporter's thread, the changed properties are announced.
    void published(const Value& dictionary) {
        {
            std::lock_guard lock(mutex);
            shown = dictionary;
            // A change of title, album or length counts as a new track; a new elapsed time, rate
            // or artist keeps the track id. The key contains its two line breaks even for an empty
            // dictionary, so the first call differs from the initial empty trackKey and moves
            // trackNumber from 0 to 1.
            const std::string key = shown[MPMediaItemPropertyTitle].stringValue() + "\n" +
                                    shown[MPMediaItemPropertyAlbumTitle].stringValue() + "\n" +
                                    shown[MPMediaItemPropertyPlaybackDuration].stringValue();
            if (key != trackKey) {
                trackKey = key;
                ++trackNumber;
            }
        }
        // The mutex is released before this point because announce() reads through property(),
        // which locks it again. The callback gets a plain pointer, so the state must outlive it;
        // the destructor runs leftover callbacks before it lets the state go.
        g_main_context_invoke(context, [](gpointer data) -> gboolean {
            static_cast<State*>(data)->announce();
            return G_SOURCE_REMOVE;
        }, this);
    }

    // Emits one PropertiesChanged signal with the current values, read when it runs and not when
    // it was queued, so several quick publications may each announce the newest dictionary.
    // Position is not in the list: MPRIS clients are expected to read it when they need it.
    void announce() {
        if (!connection) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        for (const char* name : {"PlaybackStatus", "Rate", "Metadata"})
            if (GVariant* v = property(kMPRISPlayerInterface, name)) g_variant_builder_add(&changed, "{sv}", name, v);
        // g_variant_new() consumes the builder, and the null pointer stands for an empty list of
        // invalidated properties. The null destination makes the signal a broadcast.
        g_dbus_connection_emit_signal(connection, nullptr, kMPRISPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", kMPRISPlayerInterface, &changed, nullptr), nullptr);
    }

    // Runs a remote command; a refused argument is an error to the caller.
    void call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        // Runs on the exporter's thread, and send() calls the targets directly, so their handlers
        // run on that thread too and hold up further D-Bus calls until they return.
        auto& c = *commands;
        auto refuse = [&](const char* why) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "%s", why);
        };
        MPRemoteCommandEvent event;
        if (method == "Next") c.nextTrackCommand()->send();
        else if (method == "Previous") c.previousTrackCommand()->send();
        else if (method == "Pause") c.pauseCommand()->send();
        else if (method == "PlayPause") c.togglePlayPauseCommand()->send();
        else if (method == "Stop") c.stopCommand()->send();
        else if (method == "Play") c.playCommand()->send();
        else if (method == "Seek") {
            // The sign only selects the command and the interval stays non-negative: -5000000
            // microseconds becomes a backward skip of 5 seconds, and 0 a forward skip of 0.
            gint64 offset = 0;
            g_variant_get(parameters, "(x)", &offset);
            event.interval = std::fabs(static_cast<double>(offset)) / 1e6;
            if (offset >= 0) c.skipForwardCommand()->send(event);
            else c.skipBackwardCommand()->send(event);
        } else if (method == "SetPosition") {
            // The "&" in the format borrows the string from parameters, so it must not be freed
            // here.
            const gchar* track = nullptr;
            gint64 position = 0;
            g_variant_get(parameters, "(&ox)", &track, &position);
            std::string current;
            double duration;
            {
                // The id and the length are read under one lock so that both belong to the same
                // track. The lock ends before send(), because a handler that publishes a new
                // dictionary would come back through published() and block on the same mutex.
                std::lock_guard lock(mutex);
                current = trackIdLocked();
                duration = shown[MPMediaItemPropertyPlaybackDuration].doubleValue();
            }
            // A client may have picked the position just before the track changed; comparing ids
            // keeps that late request from moving the new track.
            if (!track || current != track) return refuse("not the track on show");
            // The end itself is allowed: for a 100 s track 100000000 passes and 100000001 is
            // refused. When the length is unknown only the lower bound applies.
            if (position < 0 || (std::isfinite(duration) && duration > 0 && static_cast<double>(position) / 1e6 > duration))
                return refuse("position outside the track");
            event.positionTime = static_cast<double>(position) / 1e6;
            c.changePlaybackPositionCommand()->send(event);
        } else if (method == "OpenUri") {
            return refuse("opening addresses is not supported");
        } else if (method != "Raise" && method != "Quit") {
            return refuse("unknown method");
        }
        // An invocation must be answered exactly once, which is why each refusal above returns
        // before reaching this line.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Handles the one writable property, Rate. On failure it fills in error and returns false, as
    // GIO requires. It does not touch the stored dictionary: the Rate that clients read changes
    // once a new dictionary is published.
    bool setProperty(const std::string& name, GVariant* value, GError** error) {
        if (name != "Rate") {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "read-only property");
            return false;
        }
        const double rate = g_variant_get_double(value);
        if (!std::isfinite(rate) || rate <= 0) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "the rate must be a positive number");
            return false;
        }
        MPRemoteCommandEvent event;
        // Finite positive rates outside the range are clamped, not refused: 3.0 becomes 2.0 and
        // 0.1 becomes 0.5. The check above must come first, since clamping does not remove a NaN.
        event.playbackRate = static_cast<float>(std::clamp(rate, kMPRISMinimumRate, kMPRISMaximumRate));
        commands->changePlaybackRateCommand()->send(event);
        return true;
    }
};

namespace {

void mprisMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<MPRISExporter::State*>(data)->call(method, parameters, invocation);
}

GVariant* mprisGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name, GError** error,
                           gpointer data) {
    // GIO expects a null result to come with error set, so the two always go together here.
    GVariant* v = static_cast<MPRISExporter::State*>(data)->property(interface, name);
    if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property");
    return v;
}

gboolean mprisSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* value,
                          GError** error, gpointer data) {
    return static_cast<MPRISExporter::State*>(data)->setProperty(name, value, error) ? TRUE : FALSE;
}

const GDBusInterfaceVTable kMPRISVTable = {mprisMethodCall, mprisGetProperty, mprisSetProperty, {nullptr}};

}  // namespace

std::unique_ptr<MPRISExporter> MPRISExporter::start(const Options& options, std::shared_ptr<MPNowPlayingInfoCenter> info,
                                                    std::shared_ptr<MPRemoteCommandCenter> commands, std::string* error) {
    auto state = std::make_shared<State>();
    state->info = std::move(info);
    state->commands = std::move(commands);
    state->identity = options.identity;
    // The process id keeps several running copies from competing for one name; process 4242 with
    // the default name gets "org.mpris.MediaPlayer2.movie_browser.instance4242".
    state->busName = "org.mpris.MediaPlayer2." + options.name + ".instance" + std::to_string(::getpid());
    GError* err = nullptr;
    std::string address = options.busAddress;
    if (address.empty()) {
        gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (found) address = found;
        g_free(found);
    }
    // This opens a connection of the exporter's own, not the shared one that g_bus_get_sync()
    // hands out, so it can be closed at the end without affecting other users. The last argument
    // avoids passing an err that is already set, which GLib does not allow.
    if (!address.empty())
        state->connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, err ? nullptr : &err);
    if (!state->connection) {
        if (error) *error = err ? err->message : "no session bus";
        if (err) g_error_free(err);
        return nullptr;
    }
    if (err) g_clear_error(&err);
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    state->node = g_dbus_node_info_new_for_xml(kMPRISIntrospection, nullptr);

    // The objects and the name are registered from the exporter's own context, so that calls arrive there.
    std::mutex readyMutex;
    std::condition_variable readyCondition;
    bool ready = false;
    // The thread gets a plain pointer and does not keep the state alive; the destructor joins it
    // before releasing anything it uses.
    State* raw = state.get();
    const int startError = ThreadStart::joinable("MPRIS", state->thread, [raw, &readyMutex, &readyCondition, &ready] {
        // GIO delivers calls to the context that is thread-default at registration, so this must
        // precede the two registrations. It also makes this thread the context's owner, so
        // callbacks invoked from other threads are queued for it.
        g_main_context_push_thread_default(raw->context);
        for (int i = 0; i < 2; ++i)
            raw->objectIds[i] = g_dbus_connection_register_object(raw->connection, kMPRISPath, raw->node->interfaces[i], &kMPRISVTable,
                                                                  raw, nullptr, nullptr);
        raw->ownerId = g_bus_own_name_on_connection(raw->connection, raw->busName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                    nullptr, nullptr, nullptr);
        {
            std::lock_guard lock(readyMutex);
            ready = true;
        }
        readyCondition.notify_all();
        g_main_loop_run(raw->loop);
        // Unregistering happens on the thread that registered, after its loop has ended, and the
        // flush then sends out what is still queued before the destructor closes the connection.
        for (guint id : raw->objectIds)
            if (id) g_dbus_connection_unregister_object(raw->connection, id);
        if (raw->ownerId) g_bus_unown_name(raw->ownerId);
        g_dbus_connection_flush_sync(raw->connection, nullptr, nullptr);
        g_main_context_pop_thread_default(raw->context);
    });
    if (startError != 0) {
        // No thread for its context (a thread limit): the player goes on without the desktop's controls.
        if (error) *error = ThreadStart::failureMessage(startError);
        // No exporter exists yet whose destructor could clean up, so everything made above is
        // released by hand here. A new resource in State needs its release in both places.
        g_dbus_connection_close_sync(state->connection, nullptr, nullptr);
        g_object_unref(state->connection);
        g_dbus_node_info_unref(state->node);
        g_main_loop_unref(state->loop);
        g_main_context_unref(state->context);
        return nullptr;
    }
    {
        std::unique_lock lock(readyMutex);
        readyCondition.wait(lock, [&] { return ready; });
    }
    // Fills the state with what is already playing, so that clients need not wait for the next
    // change.
    state->published(state->info->nowPlayingInfo());
    // State holds the info center and the info center holds this observer; a strong pointer here
    // would close a cycle and keep both alive.
    std::weak_ptr<State> weak = state;
    state->observer = state->info->addObserver([weak](const Value& dictionary) {
        if (auto s = weak.lock()) s->published(dictionary);
    });
    // The constructor is private, which rules out std::make_unique.
    auto exporter = std::unique_ptr<MPRISExporter>(new MPRISExporter());
    exporter->state_ = std::move(state);
    return exporter;
}

MPRISExporter::~MPRISExporter() {
    if (!state_) return;
    // Removing the observer comes first so that later dictionaries stop reaching published(). Only
    // then is the loop ended and the thread joined, which leaves the context free for this thread
    // to drain.
    state_->info->removeObserver(state_->observer);
    g_main_loop_quit(state_->loop);
    if (state_->thread.joinable()) state_->thread.join();
    // Calls queued for the context after the loop stopped run here, against the state still alive.
    while (g_main_context_iteration(state_->context, FALSE)) {
    }
    g_dbus_connection_close_sync(state_->connection, nullptr, nullptr);
    g_object_unref(state_->connection);
    g_dbus_node_info_unref(state_->node);
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

// Needs no lock: the name is set in start() before the thread exists and does not change
// afterwards.
const std::string& MPRISExporter::busName() const { return state_->busName; }

std::string MPRISExporter::trackId() const {
    std::lock_guard lock(state_->mutex);
    return state_->trackIdLocked();
}
