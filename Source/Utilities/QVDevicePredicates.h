#pragma once

#include <cstdint>
#include <string_view>

// Questions about the device and the running OS release, answered from QVDeviceSettings. The
// application chooses feeds, image sizes, cache limits and layouts by them; the framework decides
// which platform facilities exist.
//
// The OS release tests compare one number, the system version code, with each release's code
// (major * 10000 + minor * 100, except release 6.1, whose code is 61000). The code comes from the
// settings' version string by a ladder of numeric comparisons: patch numbers never count (8.4.1 is
// 80400), everything from 6.2 to 7.0.x is 70000, 10.0.x is 100000, and 10.1 and later are 999999,
// above every release code. Answers marked "kept" below are computed once and kept until the
// settings change (QVDeviceSettings::generation()); computing one twice on racing threads gives
// the same answer.

// ---- OS releases: <name>OrEarlier (code <= release), <name> (equal), <name>OrLater (>=) ----------

#define QV_DECLARE_OS_RELEASE(name) \
    bool is##name##OrEarlier();     \
    bool is##name();                \
    bool is##name##OrLater();

QV_DECLARE_OS_RELEASE(Ravik)        // 3.2
QV_DECLARE_OS_RELEASE(Sulm)         // 4.0
QV_DECLARE_OS_RELEASE(Tovin)        // 4.1
QV_DECLARE_OS_RELEASE(Ulbra)        // 4.2
QV_DECLARE_OS_RELEASE(Vessa)        // 4.3
QV_DECLARE_OS_RELEASE(Wrenlo)       // 5.0
QV_DECLARE_OS_RELEASE(Xarn)         // 5.1
QV_DECLARE_OS_RELEASE(Yelmo)        // 6.0
QV_DECLARE_OS_RELEASE(Zabir)        // 6.1
QV_DECLARE_OS_RELEASE(Ambrel)       // 7.0
QV_DECLARE_OS_RELEASE(Borva)        // 7.1
QV_DECLARE_OS_RELEASE(Cendro)       // 8.0
QV_DECLARE_OS_RELEASE(CendroDimba)  // 8.1
QV_DECLARE_OS_RELEASE(CendroEfral)  // 8.2
QV_DECLARE_OS_RELEASE(Fennik)       // 8.3
QV_DECLARE_OS_RELEASE(Garrow)       // 8.4
QV_DECLARE_OS_RELEASE(Hulvan)       // 9.0
QV_DECLARE_OS_RELEASE(Ivrel)        // 9.1
QV_DECLARE_OS_RELEASE(Jorven)       // 9.2
QV_DECLARE_OS_RELEASE(Kavrin)       // 9.3
QV_DECLARE_OS_RELEASE(Lumbra)       // 10.0

#undef QV_DECLARE_OS_RELEASE

// The system version code of a version string (the ladder above). The predicates use the kept code
// of the settings' version; this form is for the program's diagnostics and tests.
int32_t QVSystemVersionCodeForVersion(std::string_view version);

// ---- Device, screen and orientation -------------------------------------------------------------

bool isPad();             // tablet idiom (kept)
bool isPhone();           // not a tablet: a TV counts as a phone (kept)
bool isTV();              // TV idiom (kept)
bool isTouch();           // the model identifier begins with "iPod" (kept)
bool isPortrait();        // status-bar orientation 1 or 2
bool isLandscape();       // status-bar orientation 3 or 4
// The device's physical orientation is portrait or upside down, until that first agrees with
// isPortrait(); isPortrait() from then on (a device lying flat is not portrait until then).
bool isTruePortrait();
bool isTallPhone();       // not a tablet, and the screen is at least 568 points tall
bool isShortPhone();      // not a tablet and not tall
bool isMultitaskingSupported();  // the device's answer, false when it does not know (kept)
bool isRetina();          // screen scale above 1

// ---- Hardware -----------------------------------------------------------------------------------

bool isARMv6();           // the processor subtype is 6 (never on this platform's processors)
bool isMulticore();       // more than one processor (kept)
// Bytes of physical memory, 64-bit so that machines of 4 GiB and more do not wrap (kept).
uint64_t physicalMemory();

// Model identifiers, compared over the identifier's own length (a longer machine identifier that
// begins with it matches too). All kept.
bool isZ70();             // "iPad2,5", a small tablet
bool isZ71();             // "iPod5,1", a media player
bool isZ72();             // "iPhone6,1", a phone
bool isZ73();             // "iPhone7,1", a large phone
bool isZ74();             // "iPhone7,2", a phone of the same generation
bool isZ75();             // "iPhone8,2", a large phone of the following generation
bool isZ76();             // "iPhone8,1", a phone of the following generation
// The main screen's display mode is at least 414 points wide (W >= 414 x scale - FLT_EPSILON
// pixels), or at least 375 and below 414. Kept.
bool isZ73Width();
bool isZ74Width();
// The processor is of the chip family 0x8000: the device-information query's own answer to the
// family question when it has one, else its chip identifier masked with 0xfff0. Kept.
bool isZ77();

// The family question of the device-information query.
inline constexpr char QVDeviceChipFamilyQuestion[] = "kDeviceChipFamilyQuery";
