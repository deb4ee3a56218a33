/*
 * Keeps one set of optional device settings behind a mutex and answers each question from the
 * stored value or a default. The first access fills the set from the environment; setters then
 * overwrite single values, and reloadFromEnvironment replaces them all. Getters take the lock and
 * use the Locked helpers, which expect it to be held already. Setters hold a Change object, which
 * takes the lock and moves the generation counter on, so that callers can tell when a kept answer
 * is out of date.
 */
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIOrientationSettings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace UIDeviceSettings {
namespace {

constexpr char kDefaultSystemVersion[] = "10.0";

// An empty field means not set. Defaults are worked out at the time of reading and not stored
// here, which is what lets them follow a later change of idiom.
struct DeviceState {
    std::optional<UIUserInterfaceIdiom> idiom;
    std::optional<std::string> systemVersion;
    std::optional<std::string> model;
    std::optional<std::string> name;
    std::optional<std::string> machine;
    std::optional<CGFloat> width;
    std::optional<CGFloat> height;
    std::optional<CGFloat> scale;
};

std::optional<std::string> environmentText(const char* name) {
    const char* text = std::getenv(name);
    // A variable that is set but empty counts as not set.
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

// The whole of `text` as a finite number from `smallest` to `largest`.
std::optional<CGFloat> numberIn(std::string_view text, CGFloat smallest, CGFloat largest) {
    // strtod would skip leading white space, so it has to be refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // strtod needs a terminated string, which a string_view does not promise: the width in
    // "375x667" is followed by the x.
    const std::string copy(text);
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    // Text left over fails the parse, as in "375pt", where end stops at the p. NaN has to be
    // caught by isfinite, because both range comparisons are false for it.
    if (*end || !std::isfinite(v) || v < smallest || v > largest) return std::nullopt;
    return v;
}

std::optional<CGFloat> environmentSide(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    return numberIn(text, kSmallestScreenSide, kLargestScreenSide);
}

// "375x667".
std::optional<CGSize> parseSize(std::string_view text) {
    // Splits at the first x, so "375x667" gives 375 and 667, while "375x667x2" fails because
    // "667x2" is not a whole number text.
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = numberIn(text.substr(0, x), kSmallestScreenSide, kLargestScreenSide);
    const auto h = numberIn(text.substr(x + 1), kSmallestScreenSide, kLargestScreenSide);
    if (!w || !h) return std::nullopt;
    return CGSize{*w, *h};
}

DeviceState readDeviceEnvironment() {
    DeviceState s;
    // An unknown name leaves the idiom unset, which reads as phone.
    if (auto idiom = environmentText("MB_DEVICE_IDIOM")) s.idiom = parseIdiom(*idiom);
    s.systemVersion = environmentText("MB_OS_VERSION");
    s.model = environmentText("MB_DEVICE_MODEL");
    s.name = environmentText("MB_DEVICE_NAME");
    s.machine = environmentText("MB_DEVICE_MACHINE");
    // A valid MB_SCREEN_SIZE wins over the separate variables. A malformed or out-of-range one is
    // passed over, and they are consulted instead.
    if (auto size = environmentText("MB_SCREEN_SIZE"); size && parseSize(*size)) {
        s.width = parseSize(*size)->width;
        s.height = parseSize(*size)->height;
    } else {
        // The sides are independent: with only MB_SCREEN_WIDTH=500 on a phone, the screen is 500 x
        // 667.
        s.width = environmentSide("MB_SCREEN_WIDTH");
        s.height = environmentSide("MB_SCREEN_HEIGHT");
    }
    if (auto scale = environmentText("MB_SCREEN_SCALE")) s.scale = parseScreenScale(*scale);
    return s;
}

std::mutex& mutex() {
    // A local static is created on first use, so it is ready even for a call made during static
    // initialisation.
    static std::mutex m;
    return m;
}

// Read under mutex().
DeviceState& deviceState() {
    // The environment is read once, on first access. The object is never destroyed, so late calls
    // at exit still find it.
    static auto& s = *new DeviceState(readDeviceEnvironment());
    return s;
}

// The caller must hold mutex(). It is not recursive, so code under the lock has to use this and
// not idiom(), which would lock again.
UIUserInterfaceIdiom idiomLocked() { return deviceState().idiom.value_or(UIUserInterfaceIdiomPhone); }

CGSize defaultScreenSize(UIUserInterfaceIdiom idiom) {
    switch (idiom) {
    case UIUserInterfaceIdiomPad: return {768, 1024};
    case UIUserInterfaceIdiomTV: return {1920, 1080};
    // Also covers UIUserInterfaceIdiomUnspecified, which gets the phone's values here and in the
    // other defaults.
    default: return {375, 667};
    }
}

// Needs the lock held, like idiomLocked().
std::string modelLocked() {
    if (deviceState().model) return *deviceState().model;
    switch (idiomLocked()) {
    case UIUserInterfaceIdiomPad: return "iPad";
    case UIUserInterfaceIdiomTV: return "Apple TV";
    default: return "iPhone";
    }
}

// The identifier of a typical device of the idiom, as the device's kernel names its hardware.
std::string defaultMachine(UIUserInterfaceIdiom idiom) {
    switch (idiom) {
    case UIUserInterfaceIdiomPad: return "iPad5,3";
    case UIUserInterfaceIdiomTV: return "AppleTV5,3";
    default: return "iPhone8,1";
    }
}

// Starts at 1, so a cache whose remembered generation starts at 0 finds itself out of date at its
// first check.
std::atomic<uint64_t> changes{1};

// Every setter changes the settings under the lock and then counts the change.
struct Change {
    std::lock_guard<std::mutex> lock{mutex()};
    // The destructor body runs before the lock member is released. A reader that sees the new
    // count and then asks for a setting therefore waits for the lock and gets the changed value.
    ~Change() { changes.fetch_add(1, std::memory_order_acq_rel); }
};

}  // namespace

std::optional<UIUserInterfaceIdiom> parseIdiom(std::string_view text) {
    std::string lower(text);
    // The unsigned char parameter matters, as tolower is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "phone" || lower == "0") return UIUserInterfaceIdiomPhone;
    if (lower == "tablet" || lower == "pad" || lower == "1") return UIUserInterfaceIdiomPad;
    if (lower == "tv" || lower == "2") return UIUserInterfaceIdiomTV;
    return std::nullopt;
}

UIUserInterfaceIdiom idiom() {
    std::lock_guard lock(mutex());
    return idiomLocked();
}

void setIdiom(UIUserInterfaceIdiom idiom) {
    Change change;
    deviceState().idiom = idiom;
}

std::string systemVersion() {
    std::lock_guard lock(mutex());
    return deviceState().systemVersion.value_or(kDefaultSystemVersion);
}

void setSystemVersion(std::string version) {
    Change change;
    deviceState().systemVersion = std::move(version);
}

std::string model() {
    std::lock_guard lock(mutex());
    return modelLocked();
}

void setModel(std::string model) {
    Change change;
    deviceState().model = std::move(model);
}

std::string deviceName() {
    std::lock_guard lock(mutex());
    // The default builds on the model in effect: the tablet idiom alone gives "Simulated iPad",
    // and a model that was set appears in its place.
    return deviceState().name ? *deviceState().name : "Simulated " + modelLocked();
}

void setDeviceName(std::string name) {
    Change change;
    deviceState().name = std::move(name);
}

std::string machineIdentifier() {
    std::lock_guard lock(mutex());
    return deviceState().machine.value_or(defaultMachine(idiomLocked()));
}

void setMachineIdentifier(std::string machine) {
    Change change;
    deviceState().machine = std::move(machine);
}

CGSize screenSize() {
    std::lock_guard lock(mutex());
    const CGSize fallback = defaultScreenSize(idiomLocked());
    // Each side falls back on its own, so a set width can go with a default height.
    return {deviceState().width.value_or(fallback.width), deviceState().height.value_or(fallback.height)};
}

void setScreenSize(std::optional<CGSize> size) {
    Change change;
    // A size with a side of zero or less, or NaN, is ignored and the previous size stays; only
    // nullopt resets it. The generation moves on in either case.
    if (size && size->width > 0 && size->height > 0) {
        deviceState().width = size->width;
        deviceState().height = size->height;
    } else if (!size) {
        deviceState().width.reset();
        deviceState().height.reset();
    }
}

CGFloat screenScale() {
    std::lock_guard lock(mutex());
    return deviceState().scale.value_or(idiomLocked() == UIUserInterfaceIdiomTV ? 1.0 : 2.0);
}

void setScreenScale(std::optional<CGFloat> scale) {
    Change change;
    // Zero, negative and NaN scales leave the old value in place.
    if (!scale) deviceState().scale.reset();
    else if (*scale > 0) deviceState().scale = *scale;
}

void reloadFromEnvironment() {
    Change change;
    deviceState() = readDeviceEnvironment();
    // Runs with the settings lock still held, so reset() must not call anything here that takes
    // it.
    UIOrientationSettings::reset();
}

std::optional<CGSize> parseScreenSize(std::string_view text) { return parseSize(text); }

std::optional<CGFloat> parseScreenScale(std::string_view text) { return numberIn(text, kSmallestScreenScale, kLargestScreenScale); }

uint64_t generation() { return changes.load(std::memory_order_acquire); }

}  // namespace UIDeviceSettings
