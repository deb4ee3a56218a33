#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

// The user-interface idioms, with the platform's values.
enum class QVDeviceIdiom : int { Phone = 0, Tablet = 1, TV = 2 };

// The device-information query's question whose answer is the processor's chip identifier.
inline constexpr char QVDeviceChipIdentifierQuestion[] = "ChipID";

// A screen's size in points, as held upright (portrait): width below height on phones and tablets.
struct QVScreenSize {
    double width = 0;
    double height = 0;
    bool operator==(const QVScreenSize&) const = default;
};

// The one place that says which device the program plays: idiom, screen, OS release, model, the
// orientations, and the answers of the device-information query. The device predicates
// (QVDevicePredicates.h) read only this, so tests can run every device and the program's options
// choose one.
//
// The screen's scale and size are those of the platform's main screen (UIScreen::mainScreen()),
// which these settings set from the environment on first use and on reset(); change them here, so
// that the predicates' kept answers follow.
//
// Values start from the environment, and otherwise from the defaults (a phone of the newest release
// the predicates name):
//
// | setting                 | environment        | default                                      |
// |-------------------------|--------------------|----------------------------------------------|
// | idiom                   | MB_DEVICE_IDIOM    | phone (phone, tablet or tv)                  |
// | screen scale            | MB_SCREEN_SCALE    | 2                                            |
// | screen size (points)    | MB_SCREEN_SIZE, or MB_SCREEN_WIDTH and MB_SCREEN_HEIGHT | 375x667 phone, 768x1024 tablet, 1920x1080 tv |
// | OS version              | MB_OS_VERSION      | 10.0                                         |
// | model identifier        | MB_DEVICE_MODEL    | iPhone8,1 phone, iPad5,3 tablet, AppleTV5,3 tv |
// | chip identifier answer  | MB_DEVICE_CHIP_ID  | none                                         |
//
// Orientations start portrait (1), multitasking is supported. Values that cannot be read (a scale of
// 0, a size without an "x") are ignored in favour of the default.
//
// Every member is thread-safe. Every change but those of the orientations (and reset()) moves
// generation() on, which makes the device predicates compute their kept answers again.
class QVDeviceSettings {
public:
    static QVDeviceIdiom idiom();
    static void setIdiom(QVDeviceIdiom idiom);

    // Pixels per point of the main screen.
    static double screenScale();
    static void setScreenScale(double scale);

    // The main screen's bounds in points. Its native bounds are this times the scale, in pixels,
    // and so is the width of its current display mode.
    static QVScreenSize screenSize();
    static void setScreenSize(QVScreenSize size);

    // The running OS release, e.g. "9.3.2".
    static std::string systemVersion();
    static void setSystemVersion(std::string version);

    // The machine identifier (what the kernel's machine field answers on the device).
    static std::string deviceModel();
    static void setDeviceModel(std::string model);

    // The application's status-bar orientation (1 portrait, 2 upside down, 3 and 4 landscape) and the
    // device's physical orientation (the same values, 5 face up, 6 face down, 0 unknown).
    static int statusBarOrientation();
    static void setStatusBarOrientation(int orientation);
    static int deviceOrientation();
    static void setDeviceOrientation(int orientation);

    // The device's own answer to whether it multitasks; nothing when it does not know the question.
    static std::optional<bool> multitaskingSupported();
    static void setMultitaskingSupported(std::optional<bool> supported);

    // The device-information query: the answer to a question key, or nothing.
    static std::optional<Value> deviceAnswer(std::string_view question);
    static void setDeviceAnswer(std::string question, std::optional<Value> answer);

    // A command-line option of the program: "device-idiom" (phone, tablet, tv), "screen-scale",
    // "screen-size" (375x667), "os-version", "device-model". False for an unknown name or a value
    // that cannot be read (nothing changes then).
    static bool setOption(std::string_view name, std::string_view value);

    // Everything back to the environment's values and the defaults.
    static void reset();

    // Moves on with every change; starts at 1.
    static uint32_t generation();

    // Readers of the option values (also used for the environment).
    static std::optional<QVDeviceIdiom> parseIdiom(std::string_view text);
    static std::optional<QVScreenSize> parseScreenSize(std::string_view text);
    static std::optional<double> parseScale(std::string_view text);
};
