#include "DisplayUtil.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Networking/QVXReachability.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

struct Metrics {
    CGFloat ratio = 1;
    bool largeThumbs = false;
    bool bigPad = false;
};

// The answers for the current device settings, computed once per generation of them. Cells ask
// for them several times each as they come into view: each thread keeps its own copy of the answers
// with their generation, and only a new generation takes the lock.
Metrics currentMetrics() {
    static std::mutex lock;
    static Metrics kept;
    static uint64_t keptGeneration = 0;
    static bool computed = false;
    thread_local Metrics local;
    thread_local uint64_t localGeneration = 0;
    thread_local bool localComputed = false;
    const uint64_t generation = UIDeviceSettings::generation();
    if (localComputed && localGeneration == generation) return local;
    std::lock_guard guard(lock);
    if (!computed || keptGeneration != generation) {
        const auto screen = UIScreen::mainScreen();
        const CGSize size = screen->bounds().size;
        kept = {DisplayUtil::displayRatioForScreenSize(size, isPad()), screen->scale() >= 2,
                DisplayUtil::isBigPadForScreenSize(size)};
        keptGeneration = generation;
        computed = true;
    }
    local = kept;
    localGeneration = keptGeneration;
    localComputed = true;
    return kept;
}

}  // namespace

CGFloat DisplayUtil::displayRatioForScreenSize(CGSize size, bool tablet) {
    const CGFloat shorter = std::min(size.width, size.height);
    return std::max<CGFloat>(1, shorter / (tablet ? 768 : 320));
}

bool DisplayUtil::isBigPadForScreenSize(CGSize size) { return std::max(size.width, size.height) > 1024; }

bool DisplayUtil::higherDensityForScale_reachableByWiFi(CGFloat scale, bool wifi) { return scale > 2 && wifi; }

CGFloat DisplayUtil::displayRatioValue() { return currentMetrics().ratio; }

bool DisplayUtil::useLargeThumbs() { return currentMetrics().largeThumbs; }

bool DisplayUtil::isBigPad() { return currentMetrics().bigPad; }

bool DisplayUtil::higherDensityDeviceOnWifi() {
    const CGFloat scale = UIScreen::mainScreen()->scale();
    // Only a dense screen needs the reachability read.
    if (scale <= 2) return false;
    auto reachability = QVXReachability::reachabilityForInternetConnection();
    return higherDensityForScale_reachableByWiFi(
        scale, reachability && reachability->currentReachabilityStatus() == QVXReachableViaWiFi);
}
