#include "Utilities/QVDeviceSettings.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>

#include "UIKit/UIScreen.h"

namespace {

// The screen's scale and size live in the platform's main screen, so that drawing and these
// settings never disagree; the rest lives here.
struct Settings {
    QVDeviceIdiom idiom = QVDeviceIdiom::Phone;
    std::string systemVersion = "10.0";
    std::string model;
    int statusBarOrientation = 1;
    int deviceOrientation = 1;
    std::optional<bool> multitasking = true;
    std::map<std::string, Value, std::less<>> answers;
};

constexpr const char* kChipIdentifierQuestion = QVDeviceChipIdentifierQuestion;

QVScreenSize defaultSize(QVDeviceIdiom idiom) {
    switch (idiom) {
    case QVDeviceIdiom::Tablet:
        return {768, 1024};
    case QVDeviceIdiom::TV:
        return {1920, 1080};
    case QVDeviceIdiom::Phone:
        break;
    }
    return {375, 667};
}

std::string defaultModel(QVDeviceIdiom idiom) {
    switch (idiom) {
    case QVDeviceIdiom::Tablet:
        return "iPad5,3";
    case QVDeviceIdiom::TV:
        return "AppleTV5,3";
    case QVDeviceIdiom::Phone:
        break;
    }
    return "iPhone8,1";
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Decimal, or hexadecimal after "0x".
std::optional<int64_t> parseInteger(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

Settings fromEnvironment() {
    Settings s;
    if (auto text = environment("MB_DEVICE_IDIOM")) s.idiom = QVDeviceSettings::parseIdiom(*text).value_or(s.idiom);
    double scale = 2;
    if (auto text = environment("MB_SCREEN_SCALE")) scale = QVDeviceSettings::parseScale(*text).value_or(scale);
    QVScreenSize size = defaultSize(s.idiom);
    if (auto text = environment("MB_SCREEN_SIZE")) {
        size = QVDeviceSettings::parseScreenSize(*text).value_or(size);
    } else if (auto width = environment("MB_SCREEN_WIDTH"), height = environment("MB_SCREEN_HEIGHT"); width && height) {
        size = QVDeviceSettings::parseScreenSize(*width + "x" + *height).value_or(size);
    }
    const auto screen = UIScreen::mainScreen();
    screen->setScale(scale);
    screen->setBounds(CGRectMake(0, 0, size.width, size.height));
    if (auto text = environment("MB_OS_VERSION")) s.systemVersion = *text;
    s.model = environment("MB_DEVICE_MODEL").value_or(defaultModel(s.idiom));
    if (auto text = environment("MB_DEVICE_CHIP_ID")) {
        if (auto chip = parseInteger(*text)) s.answers[kChipIdentifierQuestion] = Value(*chip);
    }
    return s;
}

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

Settings& settings() {
    static Settings s = fromEnvironment();
    return s;
}

// The settings, made from the environment on first use, under the lock.
const Settings& settings_() {
    std::lock_guard lock(mutex());
    return settings();
}

std::atomic<uint32_t> currentGeneration{1};

// Runs a change under the lock and moves the generation on.
template <class F>
void change(F&& f) {
    {
        std::lock_guard lock(mutex());
        f(settings());
    }
    currentGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Orientations change all the time and no kept answer depends on them: they keep the generation.
template <class F>
void changeWithoutNewGeneration(F&& f) {
    std::lock_guard lock(mutex());
    f(settings());
}

template <class F>
auto read(F&& f) {
    std::lock_guard lock(mutex());
    return f(settings());
}

}  // namespace

QVDeviceIdiom QVDeviceSettings::idiom() { return read([](const Settings& s) { return s.idiom; }); }
void QVDeviceSettings::setIdiom(QVDeviceIdiom idiom) { change([&](Settings& s) { s.idiom = idiom; }); }

double QVDeviceSettings::screenScale() {
    (void)settings_();  // the environment's values reach the screen first
    return UIScreen::mainScreen()->scale();
}
void QVDeviceSettings::setScreenScale(double scale) {
    change([&](Settings&) { UIScreen::mainScreen()->setScale(scale); });
}

QVScreenSize QVDeviceSettings::screenSize() {
    (void)settings_();
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    return {bounds.size.width, bounds.size.height};
}
void QVDeviceSettings::setScreenSize(QVScreenSize size) {
    change([&](Settings&) { UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, size.width, size.height)); });
}

std::string QVDeviceSettings::systemVersion() { return read([](const Settings& s) { return s.systemVersion; }); }
void QVDeviceSettings::setSystemVersion(std::string version) {
    change([&](Settings& s) { s.systemVersion = std::move(version); });
}

std::string QVDeviceSettings::deviceModel() { return read([](const Settings& s) { return s.model; }); }
void QVDeviceSettings::setDeviceModel(std::string model) { change([&](Settings& s) { s.model = std::move(model); }); }

int QVDeviceSettings::statusBarOrientation() { return read([](const Settings& s) { return s.statusBarOrientation; }); }
void QVDeviceSettings::setStatusBarOrientation(int orientation) {
    changeWithoutNewGeneration([&](Settings& s) { s.statusBarOrientation = orientation; });
}
int QVDeviceSettings::deviceOrientation() { return read([](const Settings& s) { return s.deviceOrientation; }); }
void QVDeviceSettings::setDeviceOrientation(int orientation) {
    changeWithoutNewGeneration([&](Settings& s) { s.deviceOrientation = orientation; });
}

std::optional<bool> QVDeviceSettings::multitaskingSupported() {
    return read([](const Settings& s) { return s.multitasking; });
}
void QVDeviceSettings::setMultitaskingSupported(std::optional<bool> supported) {
    change([&](Settings& s) { s.multitasking = supported; });
}

std::optional<Value> QVDeviceSettings::deviceAnswer(std::string_view question) {
    return read([&](const Settings& s) -> std::optional<Value> {
        const auto it = s.answers.find(question);
        if (it == s.answers.end()) return std::nullopt;
        return it->second;
    });
}
void QVDeviceSettings::setDeviceAnswer(std::string question, std::optional<Value> answer) {
    change([&](Settings& s) {
        if (answer) s.answers[std::move(question)] = std::move(*answer);
        else s.answers.erase(question);
    });
}

bool QVDeviceSettings::setOption(std::string_view name, std::string_view value) {
    if (name == "device-idiom") {
        const auto idiom = parseIdiom(value);
        if (idiom) setIdiom(*idiom);
        return idiom.has_value();
    }
    if (name == "screen-scale") {
        const auto scale = parseScale(value);
        if (scale) setScreenScale(*scale);
        return scale.has_value();
    }
    if (name == "screen-size") {
        const auto size = parseScreenSize(value);
        if (size) setScreenSize(*size);
        return size.has_value();
    }
    if (name == "os-version") {
        if (value.empty()) return false;
        setSystemVersion(std::string(value));
        return true;
    }
    if (name == "device-model") {
        if (value.empty()) return false;
        setDeviceModel(std::string(value));
        return true;
    }
    return false;
}

void QVDeviceSettings::reset() {
    change([](Settings& s) { s = fromEnvironment(); });
}

uint32_t QVDeviceSettings::generation() { return currentGeneration.load(std::memory_order_acquire); }

std::optional<QVDeviceIdiom> QVDeviceSettings::parseIdiom(std::string_view text) {
    if (text == "phone") return QVDeviceIdiom::Phone;
    if (text == "tablet") return QVDeviceIdiom::Tablet;
    if (text == "tv") return QVDeviceIdiom::TV;
    return std::nullopt;
}

std::optional<double> QVDeviceSettings::parseScale(std::string_view text) {
    const auto scale = parseNumber(text);
    if (!scale || !(*scale > 0) || *scale > 16) return std::nullopt;
    return scale;
}

std::optional<QVScreenSize> QVDeviceSettings::parseScreenSize(std::string_view text) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto width = parseNumber(text.substr(0, x));
    const auto height = parseNumber(text.substr(x + 1));
    if (!width || !height || !(*width > 0) || !(*height > 0)) return std::nullopt;
    return QVScreenSize{*width, *height};
}
