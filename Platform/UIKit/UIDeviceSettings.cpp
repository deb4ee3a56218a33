#include "UIKit/UIDeviceSettings.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace UIDeviceSettings {
namespace {

constexpr char kDefaultSystemVersion[] = "10.0";

struct State {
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
    if (!text || !*text) return std::nullopt;
    return std::string(text);
}

std::optional<CGFloat> environmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !(v > 0) || v > 1e6) return std::nullopt;
    return v;
}

State readEnvironment() {
    State s;
    if (auto idiom = environmentText("MB_DEVICE_IDIOM")) s.idiom = parseIdiom(*idiom);
    s.systemVersion = environmentText("MB_OS_VERSION");
    s.model = environmentText("MB_DEVICE_MODEL");
    s.name = environmentText("MB_DEVICE_NAME");
    s.machine = environmentText("MB_DEVICE_MACHINE");
    s.width = environmentNumber("MB_SCREEN_WIDTH");
    s.height = environmentNumber("MB_SCREEN_HEIGHT");
    s.scale = environmentNumber("MB_SCREEN_SCALE");
    return s;
}

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

// Read under mutex().
State& state() {
    static State s = readEnvironment();
    return s;
}

UIUserInterfaceIdiom idiomLocked() { return state().idiom.value_or(UIUserInterfaceIdiomPhone); }

CGSize defaultScreenSize(UIUserInterfaceIdiom idiom) {
    switch (idiom) {
    case UIUserInterfaceIdiomPad: return {768, 1024};
    case UIUserInterfaceIdiomTV: return {1920, 1080};
    default: return {375, 667};
    }
}

std::string modelLocked() {
    if (state().model) return *state().model;
    switch (idiomLocked()) {
    case UIUserInterfaceIdiomPad: return "iPad";
    case UIUserInterfaceIdiomTV: return "Apple TV";
    default: return "iPhone";
    }
}

std::string kernelMachine() {
    utsname names{};
    if (uname(&names) != 0) return {};
    return names.machine;
}

}  // namespace

std::optional<UIUserInterfaceIdiom> parseIdiom(std::string_view text) {
    std::string lower(text);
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
    std::lock_guard lock(mutex());
    state().idiom = idiom;
}

std::string systemVersion() {
    std::lock_guard lock(mutex());
    return state().systemVersion.value_or(kDefaultSystemVersion);
}

void setSystemVersion(std::string version) {
    std::lock_guard lock(mutex());
    state().systemVersion = std::move(version);
}

std::string model() {
    std::lock_guard lock(mutex());
    return modelLocked();
}

void setModel(std::string model) {
    std::lock_guard lock(mutex());
    state().model = std::move(model);
}

std::string deviceName() {
    std::lock_guard lock(mutex());
    return state().name ? *state().name : "Simulated " + modelLocked();
}

void setDeviceName(std::string name) {
    std::lock_guard lock(mutex());
    state().name = std::move(name);
}

std::string machineIdentifier() {
    std::lock_guard lock(mutex());
    if (!state().machine) state().machine = kernelMachine();
    return *state().machine;
}

void setMachineIdentifier(std::string machine) {
    std::lock_guard lock(mutex());
    state().machine = std::move(machine);
}

CGSize screenSize() {
    std::lock_guard lock(mutex());
    const CGSize fallback = defaultScreenSize(idiomLocked());
    return {state().width.value_or(fallback.width), state().height.value_or(fallback.height)};
}

void setScreenSize(std::optional<CGSize> size) {
    std::lock_guard lock(mutex());
    if (size && size->width > 0 && size->height > 0) {
        state().width = size->width;
        state().height = size->height;
    } else if (!size) {
        state().width.reset();
        state().height.reset();
    }
}

CGFloat screenScale() {
    std::lock_guard lock(mutex());
    return state().scale.value_or(idiomLocked() == UIUserInterfaceIdiomTV ? 1.0 : 2.0);
}

void setScreenScale(std::optional<CGFloat> scale) {
    std::lock_guard lock(mutex());
    if (!scale) state().scale.reset();
    else if (*scale > 0) state().scale = *scale;
}

void reloadFromEnvironment() {
    std::lock_guard lock(mutex());
    state() = readEnvironment();
}

}  // namespace UIDeviceSettings
