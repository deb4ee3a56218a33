/*
 * Publishes the tree of screen elements to the desktop through ATK and its D-Bus bridge. `start`
 * checks the bus, fills in ATK's utility class, reads the tree once, starts the adaptor and the
 * GLib pump, and then begins listening to the screen's notifications. Those notifications mostly
 * just set a flag; `turn` reads the tree again when it is due and then lets GLib answer its
 * clients. `gPublishedTree` is the state shared with ATK's plain C callbacks and also marks that a
 * bridge is running, so a second `start` is refused.
 */
#include "Hosts/AtkBridge.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "Foundation/NSRunLoop.h"
#include "Hosts/HostSupport.h"
#include "System/ThreadStart.h"
#include "UIKit/Accessibility/UIAccessibility.h"

using host_support::Clock;
using host_support::setError;

namespace {

// ATK asks its utility class for the root object and the toolkit; the bridge listens to every ATK
// object's signals through it. Without a toolkit of ours doing that, this is where we answer.
AtkBridgeTree* gPublishedTree = nullptr;

// GLib needs both the signal and the hook number to remove an emission hook, so both are kept
// under the listener's id.
struct EventHook {
    guint signal;
    gulong hook;
};
std::map<guint, EventHook>& eventHooks() {
    // Allocated once and never freed, so that a listener removed during process exit still finds
    // the map.
    static auto& hooks = *new std::map<guint, EventHook>();
    return hooks;
}

AtkObject* bridgeUtilRoot() { return gPublishedTree ? gPublishedTree->application() : nullptr; }
const gchar* bridgeUtilToolkitName() { return "MovieBrowser"; }
const gchar* bridgeUtilToolkitVersion() { return "1.0"; }

// "Toolkit:Type:signal[:detail]": an emission hook on the type's signal for every object.
guint bridgeUtilAddListener(GSignalEmissionHook listener, const gchar* eventType) {
    // "Gtk:AtkObject:children-changed:add" hooks `children-changed` on AtkObject for the detail
    // `add`; the toolkit part is not looked at. With fewer than three parts, or an unknown type or
    // signal, the answer is 0.
    gchar** parts = g_strsplit(eventType, ":", 4);
    guint id = 0;
    const guint count = g_strv_length(parts);
    if (count >= 3) {
        const GType type = g_type_from_name(parts[1]);
        // An interface registers its signals when its default vtable is first set up. Taking a
        // reference brings that about, so that the lookup below can find them.
        if (type && G_TYPE_IS_INTERFACE(type)) g_type_default_interface_unref(g_type_default_interface_ref(type));
        const guint signal = type ? g_signal_lookup(parts[2], type) : 0;
        if (signal) {
            const GQuark detail = count >= 4 ? g_quark_from_string(parts[3]) : 0;
            const gulong hook = g_signal_add_emission_hook(signal, detail, listener, nullptr, nullptr);
            // Ids start at 1, which leaves 0 to mean that nothing was hooked.
            static guint nextId = 1;
            id = nextId++;
            eventHooks()[id] = {signal, hook};
        }
    }
    g_strfreev(parts);
    return id;
}

void bridgeUtilRemoveListener(guint id) {
    auto& hooks = eventHooks();
    auto it = hooks.find(id);
    if (it == hooks.end()) return;
    g_signal_remove_emission_hook(it->second.signal, it->second.hook);
    hooks.erase(it);
}

void installUtilClass() {
    // The interface types must exist before the bridge asks for their signals by name.
    g_type_ensure(ATK_TYPE_COMPONENT);
    g_type_ensure(ATK_TYPE_ACTION);
    g_type_ensure(ATK_TYPE_VALUE);
    g_type_ensure(ATK_TYPE_TEXT);
    g_type_ensure(ATK_TYPE_TABLE);
    g_type_ensure(ATK_TYPE_DOCUMENT);
    g_type_ensure(ATK_TYPE_SELECTION);
    g_type_ensure(ATK_TYPE_HYPERTEXT);
    g_type_ensure(ATK_TYPE_WINDOW);
    auto* utilClass = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    utilClass->get_root = bridgeUtilRoot;
    utilClass->get_toolkit_name = bridgeUtilToolkitName;
    utilClass->get_toolkit_version = bridgeUtilToolkitVersion;
    utilClass->add_global_event_listener = bridgeUtilAddListener;
    utilClass->remove_global_event_listener = bridgeUtilRemoveListener;
    // The class stays referenced: ATK reads it for the life of the process.
}

// The environment's own address comes first, and an empty variable counts as unset. The `bus`
// entry of the runtime directory is used if it really is a socket; otherwise the result is empty.
std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + path;
    }
    return {};
}

}  // namespace

bool AtkBridge::hasSessionBus(std::string* reason) {
    const std::string address = sessionBusAddress();
    if (address.empty()) {
        setError(reason, "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
        return false;
    }
    // Connect once, privately, to be sure someone answers: a stale address would otherwise make
    // the bridge wait on every call.
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    // Opening proves just that something accepts the connection. Registering waits for the bus's
    // reply, which shows that it answers.
    bool answered = connection && dbus_bus_register(connection, &error);
    if (connection) {
        // A private connection belongs to whoever opened it and must be closed before its last
        // reference is dropped.
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
    // The message lives inside `error`, so it is copied into the reason before the error is freed.
    if (!answered) setError(reason, std::string("the session bus does not answer (") +
                                        (dbus_error_is_set(&error) ? error.message : "no connection") + ")");
    dbus_error_free(&error);
    return answered;
}

std::unique_ptr<AtkBridge> AtkBridge::start(AtkBridgeSource source, std::string applicationName, std::string* reason) {
    if (gPublishedTree) {
        setError(reason, "the accessibility bridge is already running");
        return nullptr;
    }
    if (!hasSessionBus(reason)) return nullptr;
    // The utility class belongs to the process, not to one bridge, so a later `start` finds it
    // already filled in.
    static bool utilInstalled = false;
    if (!utilInstalled) {
        installUtilClass();
        utilInstalled = true;
    }
    std::unique_ptr<AtkBridge> bridge(new AtkBridge(std::make_unique<AtkBridgeTree>(std::move(source), std::move(applicationName))));
    // The tree is published and filled before the adaptor starts, because the adaptor asks
    // `bridgeUtilRoot` for the root object.
    gPublishedTree = bridge->tree_.get();
    bridge->tree_->sync();
    bridge->lastRead_ = Clock::now();
    bridge->changed_ = false;
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        // Clearing the pointer first makes the destructor of the half-built bridge return early,
        // so it does not undo steps that were not taken.
        gPublishedTree = nullptr;
        setError(reason, "the accessibility bus did not take the program");
        return nullptr;
    }
    bridge->pump_ = std::make_unique<GLibContextPump>([] { NSRunLoop::mainRunLoop()->wakeUp(); });
    if (const int failure = bridge->pump_->startError()) {
        // Nothing would answer the bus: the program goes on without the bridge.
        bridge->pump_.reset();
        atk_bridge_adaptor_cleanup();
        gPublishedTree = nullptr;
        setError(reason, ThreadStart::failureMessage(failure));
        return nullptr;
    }
    // The reader and the observer come after the last step that can fail, so the failure paths
    // above have neither to undo.
    UIAccessibilityAttachReader();
    // The raw pointer stays good when the unique_ptr is handed to the caller, and the destructor
    // removes the observer before the tree goes.
    AtkBridge* raw = bridge.get();
    bridge->notificationObserver_ = UIAccessibilityAddNotificationObserver([raw](const UIAccessibilityPostedNotification& posted) {
        switch (posted.notification) {
        case UIAccessibilityAnnouncementNotification: raw->announce(posted.argumentText); break;
        // These just set a flag, so several in one turn cost a single reading.
        case UIAccessibilityScreenChangedNotification:
        case UIAccessibilityLayoutChangedNotification:
        case UIAccessibilityPageScrolledNotification: raw->screenChanged(); break;
        default: break;
        }
    });
    return bridge;
}

AtkBridge::AtkBridge(std::unique_ptr<AtkBridgeTree> tree) : tree_(std::move(tree)) {}

AtkBridge::~AtkBridge() {
    // True for a bridge whose `start` failed: the failing path has already cleaned up.
    if (gPublishedTree != tree_.get()) return;
    UIAccessibilityRemoveNotificationObserver(notificationObserver_);
    UIAccessibilityDetachReader();
    pump_.reset();
    atk_bridge_adaptor_cleanup();
    gPublishedTree = nullptr;
}

void AtkBridge::turn() {
    const auto now = Clock::now();
    // A reported change is read at once; mere drawing waits for the interval. A picture drawn 0.2
    // seconds after the last reading is read once 0.5 seconds have passed.
    if (changed_ || (drewSinceRead_ && now - lastRead_ >= std::chrono::duration_cast<Clock::duration>(
                                                             std::chrono::duration<double>(kRereadInterval)))) {
        tree_->sync();
        lastRead_ = now;
        changed_ = false;
        drewSinceRead_ = false;
    }
    // GLib runs after the reading, so clients asking in this turn are answered from the fresh
    // tree.
    if (pump_) pump_->turn();
}

void AtkBridge::announce(const std::string& text) { tree_->announce(text); }
