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

// The device the program plays, as the framework asks about it: idiom, screen, OS release and model
// come from the platform's device settings (UIKit/UIDeviceSettings.h, which UIDevice and UIScreen read,
// with its environment variables and defaults: a phone of the newest release the predicates name);
// the orientations from the platform's orientation settings (UIKit/UIOrientationSettings.h), which
// the application and the device write as the window and the device turn; the answers of the
// device-information query live here. The device
// predicates (QVDevicePredicates.h) read only this, so tests can run every device and the program's
// options choose one.
//
// | setting                 | environment        | default                                      |
// |-------------------------|--------------------|----------------------------------------------|
// | model identifier        | MB_DEVICE_MACHINE  | iPhone8,1 phone, iPad5,3 tablet, AppleTV5,3 tv |
// | chip identifier answer  | MB_DEVICE_CHIP_ID  | none                                         |
//
// Orientations start portrait (1), multitasking is supported.
//
// Every member is thread-safe. Every change but those of the orientations (and reset()) moves
// generation() on, which makes the device predicates compute their kept answers again; so do changes
// made through the platform's device settings directly.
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
