/*
 * Answers yes-or-no questions about the system release, device model, screen and hardware, mostly
 * from QVDeviceSettings. Many answers are kept with the settings' generation as their stamp, so
 * they are computed again after the settings change. The release predicates all compare one kept
 * code, taken from a ladder of versions. Orientation and the retina test are read afresh on each
 * call, while the memory size is read once for the process.
 */
#include "Utilities/QVDevicePredicates.h"

#include <atomic>
#include <cfloat>
#include <cstring>
#include <optional>
#include <string>

#include "Foundation/NSProcessInfo.h"
#include "Foundation/NSString.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

// An answer kept until the settings change: the settings' generation and the value packed into one
// atomic word, so a reader never sees the value of one generation with the stamp of another.
class KeptAnswer {
public:
    // The generation is read before computing. If the settings change meanwhile, the value is
    // stored under the old stamp and the next call computes it again. Several threads may compute
    // at once; each stores a complete word, so no lock is needed.
    template <class Compute>
    int32_t get(Compute&& compute) {
        const uint32_t generation = QVDeviceSettings::generation();
        const uint64_t packed = packed_.load(std::memory_order_acquire);
        if (static_cast<uint32_t>(packed >> 32) == generation) return static_cast<int32_t>(static_cast<uint32_t>(packed));
        const int32_t value = compute();
        // The generation fills the upper 32 bits and the value the lower ones. The cast to
        // unsigned keeps a negative value's sign bits from spilling into the generation.
        packed_.store(uint64_t{generation} << 32 | static_cast<uint32_t>(value), std::memory_order_release);
        return value;
    }

private:
    std::atomic<uint64_t> packed_{0};  // generation 0 never occurs
};

// One step of the ladder; the bound itself is excluded. Steps must stand in rising order because
// the first match wins: 7.0.4 is not below 6.2 but is below 7.1, so its code is 70000.
struct Threshold {
    const char* below;
    int32_t code;
};

// The first threshold the version is below gives its code.
constexpr Threshold kVersionLadder[] = {
    {"3.2", 0},      {"4.0", 30200},  {"4.1", 40000},  {"4.2", 40100}, {"4.3", 40200}, {"5.0", 40300},
    {"5.1", 50000},  {"6.0", 50100},  {"6.1", 60000},  {"6.2", 61000}, {"7.1", 70000}, {"8.0", 70100},
    {"8.1", 80000},  {"8.2", 80100},  {"8.3", 80200},  {"8.4", 80300}, {"9.0", 80400}, {"9.1", 90000},
    {"9.2", 90100},  {"9.3", 90200},  {"9.4", 90300},  {"10.1", 100000},
};
// Given to versions from 10.1 upward. It exceeds every code in the ladder, so for them each
// "OrLater" predicate holds and the exact and "OrEarlier" ones do not.
constexpr int32_t kAboveEveryRelease = 999999;

int32_t systemVersionCode() {
    static KeptAnswer kept;
    return kept.get([] { return QVSystemVersionCodeForVersion(QVDeviceSettings::systemVersion()); });
}

// A prefix test, so "iPod" matches a whole family of models. A model text shorter than the
// identifier simply compares unequal.
bool modelBeginsWith(const char* identifier) {
    return QVDeviceSettings::deviceModel().compare(0, std::strlen(identifier), identifier) == 0;
}

// The model predicates: each keeps its own answer.
template <const char* Identifier>
bool keptModelMatch() {
    // Each identifier makes its own instance of this function, and so its own static answer.
    static KeptAnswer kept;
    return kept.get([] { return modelBeginsWith(Identifier) ? 1 : 0; }) != 0;
}

// Named arrays are used because a string literal cannot be a template argument.
constexpr char kZ70[] = "iPad2,5";
constexpr char kZ71[] = "iPod5,1";
constexpr char kZ72[] = "iPhone6,1";
constexpr char kZ73[] = "iPhone7,1";
constexpr char kZ74[] = "iPhone7,2";
constexpr char kZ75[] = "iPhone8,2";
constexpr char kZ76[] = "iPhone8,1";
constexpr int64_t kChipFamily = 0x8000;

// Width of the main screen's current display mode in pixels.
double screenModeWidth() { return QVDeviceSettings::screenSize().width * QVDeviceSettings::screenScale(); }

// Kernel values by name, as the platform's system control interface answers them here: the processor
// count and memory of this machine; the processor subtype is not a value of this platform.
std::optional<int64_t> kernelValue(std::string_view name) {
    if (name == "hw.ncpu") return NSProcessInfo::processInfo()->activeProcessorCount();
    return std::nullopt;
}

}  // namespace

// Numeric comparison treats runs of digits as numbers, so "10.0" comes after "9.4"; plain text
// order would put it first.
int32_t QVSystemVersionCodeForVersion(std::string_view version) {
    for (const auto& step : kVersionLadder) {
        if (NSString::compare(version, step.below, NSNumericSearch) == NSOrderedAscending) return step.code;
    }
    return kAboveEveryRelease;
}

// Makes three predicates for each release. The code must be one the ladder can give, or the exact
// predicate would never hold. A version below 3.2 has code 0, so only the "OrEarlier" forms are
// true for it.
#define QV_DEFINE_OS_RELEASE(name, code)                              \
    bool is##name##OrEarlier() { return systemVersionCode() <= (code); } \
    bool is##name() { return systemVersionCode() == (code); }            \
    bool is##name##OrLater() { return systemVersionCode() >= (code); }

QV_DEFINE_OS_RELEASE(Ravik, 30200)
QV_DEFINE_OS_RELEASE(Sulm, 40000)
QV_DEFINE_OS_RELEASE(Tovin, 40100)
QV_DEFINE_OS_RELEASE(Ulbra, 40200)
QV_DEFINE_OS_RELEASE(Vessa, 40300)
QV_DEFINE_OS_RELEASE(Wrenlo, 50000)
QV_DEFINE_OS_RELEASE(Xarn, 50100)
QV_DEFINE_OS_RELEASE(Yelmo, 60000)
QV_DEFINE_OS_RELEASE(Zabir, 61000)
QV_DEFINE_OS_RELEASE(Ambrel, 70000)
QV_DEFINE_OS_RELEASE(Borva, 70100)
QV_DEFINE_OS_RELEASE(Cendro, 80000)
QV_DEFINE_OS_RELEASE(CendroDimba, 80100)
QV_DEFINE_OS_RELEASE(CendroEfral, 80200)
QV_DEFINE_OS_RELEASE(Fennik, 80300)
QV_DEFINE_OS_RELEASE(Garrow, 80400)
QV_DEFINE_OS_RELEASE(Hulvan, 90000)
QV_DEFINE_OS_RELEASE(Ivrel, 90100)
QV_DEFINE_OS_RELEASE(Jorven, 90200)
QV_DEFINE_OS_RELEASE(Kavrin, 90300)
QV_DEFINE_OS_RELEASE(Lumbra, 100000)

#undef QV_DEFINE_OS_RELEASE

bool isPad() {
    // Shared with isPhone, as one answer.
    static KeptAnswer kept;
    return kept.get([] { return QVDeviceSettings::idiom() == QVDeviceIdiom::Tablet ? 1 : 0; }) != 0;
}

// Every idiom other than tablet counts as a phone here, TV included.
bool isPhone() { return !isPad(); }

bool isTV() {
    static KeptAnswer kept;
    return kept.get([] { return QVDeviceSettings::idiom() == QVDeviceIdiom::TV ? 1 : 0; }) != 0;
}

bool isTouch() {
    static constexpr char prefix[] = "iPod";
    return keptModelMatch<prefix>();
}

// Values other than 1 to 4 make both this and isLandscape false, so neither is the opposite of the
// other.
bool isPortrait() {
    const int orientation = QVDeviceSettings::statusBarOrientation();
    return orientation == 1 || orientation == 2;
}

bool isLandscape() {
    const int orientation = QVDeviceSettings::statusBarOrientation();
    return orientation == 3 || orientation == 4;
}

// Follows the device's physical orientation until that has once agreed with the status bar, then
// the status bar for as long as the generation lasts. A physical value outside 1 and 2 counts as
// not portrait, so it agrees with a landscape status bar.
bool isTruePortrait() {
    // The generation whose physical orientation has once agreed with the status bar's (0: none).
    static std::atomic<uint32_t> agreedGeneration{0};
    const bool portrait = isPortrait();
    const uint32_t generation = QVDeviceSettings::generation();
    if (agreedGeneration.load(std::memory_order_relaxed) == generation) return portrait;
    const int physical = QVDeviceSettings::deviceOrientation();
    const bool devicePortrait = physical == 1 || physical == 2;
    if (devicePortrait == portrait) agreedGeneration.store(generation, std::memory_order_relaxed);
    return devicePortrait;
}

bool isTallPhone() {
    if (isPad()) return false;
    const QVScreenSize size = QVDeviceSettings::screenSize();
    if (systemVersionCode() < 80000) return size.height >= 568;
    // The native bounds in pixels over the native scale.
    const double scale = QVDeviceSettings::screenScale();
    return size.height * scale / scale >= 568;
}

// isTallPhone is false on a tablet too, so tablets have to be ruled out separately.
bool isShortPhone() { return !isPad() && !isTallPhone(); }

bool isMultitaskingSupported() {
    static KeptAnswer kept;
    return kept.get([] { return QVDeviceSettings::multitaskingSupported().value_or(false) ? 1 : 0; }) != 0;
}

bool isRetina() { return QVDeviceSettings::screenScale() > 1; }

// The processor subtype has no value here, so the default 0 is compared with 6 and the answer is
// false.
bool isARMv6() { return kernelValue("hw.cpusubtype").value_or(0) == 6; }

bool isMulticore() {
    static KeptAnswer kept;
    // An unknown count is taken as one processor.
    return kept.get([] { return kernelValue("hw.ncpu").value_or(1) != 1 ? 1 : 0; }) != 0;
}

uint64_t physicalMemory() {
    // Initialised once, even when several threads call first, and not tied to the settings'
    // generation.
    static const uint64_t bytes = NSProcessInfo::processInfo()->physicalMemory();
    return bytes;
}

bool isZ70() { return keptModelMatch<kZ70>(); }
bool isZ71() { return keptModelMatch<kZ71>(); }
bool isZ72() { return keptModelMatch<kZ72>(); }
bool isZ73() { return keptModelMatch<kZ73>(); }
bool isZ74() { return keptModelMatch<kZ74>(); }
bool isZ75() { return keptModelMatch<kZ75>(); }
bool isZ76() { return keptModelMatch<kZ76>(); }

bool isZ73Width() {
    static KeptAnswer kept;
    return kept.get([] {
        const double epsilon = FLT_EPSILON;
        // Both sides are in pixels: at scale 3 the limit is 1242. The epsilon lets a width through
        // that rounding left just under it.
        return screenModeWidth() >= 414 * QVDeviceSettings::screenScale() - epsilon ? 1 : 0;
    }) != 0;
}

bool isZ74Width() {
    static KeptAnswer kept;
    return kept.get([] {
        const double epsilon = FLT_EPSILON;
        const double width = screenModeWidth();
        const double scale = QVDeviceSettings::screenScale();
        // The upper limit is the lower limit of isZ73Width, so the two are not true together for
        // the same settings. At scale 3 the range is 1125 up to 1242 pixels: a width of 390 points
        // gives 1170 and fits.
        return width >= 375 * scale - epsilon && width < 414 * scale - epsilon ? 1 : 0;
    }) != 0;
}

bool isZ77() {
    static KeptAnswer kept;
    return kept.get([] {
        // An answer to this question settles the matter even when it is no; the chip identifier is
        // consulted only when there is none.
        if (const auto family = QVDeviceSettings::deviceAnswer(QVDeviceChipFamilyQuestion)) {
            return family->boolValue() ? 1 : 0;
        }
        if (const auto chip = QVDeviceSettings::deviceAnswer(QVDeviceChipIdentifierQuestion)) {
            // The mask drops the lowest four bits, so identifiers 0x8000 to 0x800f all match:
            // 0x8003 becomes 0x8000.
            return (chip->integerValue() & 0xfff0) == kChipFamily ? 1 : 0;
        }
        return 0;
    }) != 0;
}
