/*
 * Answers questions about the device from two places. Idiom, screen, OS version and model are
 * forwarded to UIDeviceSettings and the orientations to UIOrientationSettings, while the
 * multitasking answer and the query answers sit in one Settings object behind a mutex. That object
 * is reached through read() and change(), and change() also counts the change. generation() adds
 * this count to the platform's own, so callers that keep answers need to compare only one number.
 * Text options are parsed first and then go through the ordinary setters.
 */
#include "Utilities/QVDeviceSettings.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>

#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIOrientationSettings.h"

namespace {

// Idiom, screen, OS release and model live in the platform's device settings, which UIDevice and
// UIScreen read too, and the orientations in the platform's orientation settings, which the
// application and the device write as they turn; the answers only the framework asks about live here.
struct Settings {
    // Three states: true, false, and empty for a device that does not know the question.
    std::optional<bool> multitasking = true;
    // The transparent comparator lets deviceAnswer() look up a string_view without building a
    // std::string.
    std::map<std::string, Value, std::less<>> answers;
};

constexpr const char* kChipIdentifierQuestion = QVDeviceChipIdentifierQuestion;

// A variable that is set but empty counts as unset.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The whole text has to be a number: "2.5" gives 2.5, while "2.5x", " 2" and an empty text give
// nothing. from_chars ignores the locale, so the decimal separator is a point everywhere.
std::optional<double> parseNumber(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Decimal, or hexadecimal after "0x".
std::optional<int64_t> parseInteger(std::string_view text) {
    // "0x8000" loses its prefix and is read in base 16 as 32768; "8000" stays decimal. A bare
    // "0x", trailing characters or a value beyond int64_t give nothing.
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

// Starts from the member defaults and adds the chip answer only when the variable parses;
// otherwise the question stays unanswered.
Settings fromEnvironment() {
    Settings s;
    if (auto text = environment("MB_DEVICE_CHIP_ID")) {
        if (auto chip = parseInteger(*text)) s.answers[kChipIdentifierQuestion] = Value(*chip);
    }
    return s;
}

// A function-local static is built on first use, so code running during static initialization can
// already take the lock.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}

// Allocated once and never destroyed, so calls made while the program exits still find it. The
// environment is read at the first call, which read() and change() make with the lock held.
Settings& settings() {
    static auto& s = *new Settings(fromEnvironment());
    return s;
}

// Counts only the changes made through change(); the platform's settings keep their own counter.
std::atomic<uint32_t> ownChanges{0};

// Runs a change under the lock and moves the generation on.
template <class F>
void change(F&& f) {
    {
        std::lock_guard lock(mutex());
        f(settings());
    }
    // Counted after the new value is stored. A thread that sees the new count therefore also reads
    // the new value; counting first would let it keep an old answer under the new generation.
    ownChanges.fetch_add(1, std::memory_order_acq_rel);
}

// The plain auto return type makes the result a copy taken under the lock, so no reference to the
// shared settings leaves it. The mutex is not recursive: the callable must not call read() or
// change() itself.
template <class F>
auto read(F&& f) {
    std::lock_guard lock(mutex());
    return f(settings());
}

}  // namespace

// Any idiom other than tablet and TV is reported as a phone.
QVDeviceIdiom QVDeviceSettings::idiom() {
    switch (UIDeviceSettings::idiom()) {
    case UIUserInterfaceIdiomPad: return QVDeviceIdiom::Tablet;
    case UIUserInterfaceIdiomTV: return QVDeviceIdiom::TV;
    default: return QVDeviceIdiom::Phone;
    }
}
// The cast works because QVDeviceIdiom has the platform's numeric values; the two enums must stay
// in step. Like the other forwarding setters, this leaves ownChanges alone, and generation() picks
// the change up from the platform's counter.
void QVDeviceSettings::setIdiom(QVDeviceIdiom idiom) {
    UIDeviceSettings::setIdiom(static_cast<UIUserInterfaceIdiom>(static_cast<int>(idiom)));
}

double QVDeviceSettings::screenScale() { return UIDeviceSettings::screenScale(); }
void QVDeviceSettings::setScreenScale(double scale) { UIDeviceSettings::setScreenScale(scale); }

QVScreenSize QVDeviceSettings::screenSize() {
    const CGSize size = UIDeviceSettings::screenSize();
    return {size.width, size.height};
}
void QVDeviceSettings::setScreenSize(QVScreenSize size) {
    UIDeviceSettings::setScreenSize(CGSize{size.width, size.height});
}

std::string QVDeviceSettings::systemVersion() { return UIDeviceSettings::systemVersion(); }
void QVDeviceSettings::setSystemVersion(std::string version) { UIDeviceSettings::setSystemVersion(std::move(version)); }

std::string QVDeviceSettings::deviceModel() { return UIDeviceSettings::machineIdentifier(); }
void QVDeviceSettings::setDeviceModel(std::string model) { UIDeviceSettings::setMachineIdentifier(std::move(model)); }

// Orientations change all the time and no kept answer depends on them: they keep the generation.
int QVDeviceSettings::statusBarOrientation() { return static_cast<int>(UIOrientationSettings::statusBarOrientation()); }
void QVDeviceSettings::setStatusBarOrientation(int orientation) { UIOrientationSettings::setStatusBarOrientation(orientation); }
int QVDeviceSettings::deviceOrientation() { return static_cast<int>(UIOrientationSettings::deviceOrientation()); }
void QVDeviceSettings::setDeviceOrientation(int orientation) { UIOrientationSettings::setDeviceOrientation(orientation); }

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
// An empty answer removes the question, so deviceAnswer() returns nothing for it again. The
// generation moves on even if there was nothing to remove.
void QVDeviceSettings::setDeviceAnswer(std::string question, std::optional<Value> answer) {
    change([&](Settings& s) {
        if (answer) s.answers[std::move(question)] = std::move(*answer);
        else s.answers.erase(question);
    });
}

// Each branch reads the value completely before setting anything, so a refused one such as
// "screen-scale" with "0" leaves the old scale in place.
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
    // The version is not checked for form; any text but an empty one is taken.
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
    UIDeviceSettings::reloadFromEnvironment();
    // The whole object is replaced: multitasking is true again, and answers given through
    // setDeviceAnswer() go, leaving at most the chip answer from the environment.
    change([](Settings& s) { s = fromEnvironment(); });
}

// With the platform's counter at 5 and two changes here the result is 7; a further change on
// either side makes it 8. Compare generations for equality only, since the 32-bit sum can wrap.
uint32_t QVDeviceSettings::generation() {
    return static_cast<uint32_t>(UIDeviceSettings::generation()) + ownChanges.load(std::memory_order_acquire);
}

std::optional<QVDeviceIdiom> QVDeviceSettings::parseIdiom(std::string_view text) {
    const auto idiom = UIDeviceSettings::parseIdiom(text);
    if (!idiom) return std::nullopt;
    return static_cast<QVDeviceIdiom>(static_cast<int>(*idiom));
}

// Accepts scales above 0 up to and including 16. Writing the test as !(scale > 0) also refuses
// NaN, which from_chars can read and which would pass a "scale <= 0" check.
std::optional<double> QVDeviceSettings::parseScale(std::string_view text) {
    const auto scale = parseNumber(text);
    if (!scale || !(*scale > 0) || *scale > 16) return std::nullopt;
    return scale;
}

std::optional<QVScreenSize> QVDeviceSettings::parseScreenSize(std::string_view text) {
    const auto size = UIDeviceSettings::parseScreenSize(text);
    if (!size) return std::nullopt;
    return QVScreenSize{size->width, size->height};
}
