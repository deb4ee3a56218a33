/*
 * Keeps two independent process-wide atomics, each loaded and stored on its own, so setting one
 * orientation leaves the other as it was; values are stored unchecked.
 */
#include "UIKit/UIOrientationSettings.h"

#include <atomic>

namespace {

std::atomic<int64_t> statusBar{1};
std::atomic<int64_t> device{1};

}  // namespace

namespace UIOrientationSettings {

int64_t statusBarOrientation() { return statusBar.load(); }
void setStatusBarOrientation(int64_t orientation) { statusBar.store(orientation); }
int64_t deviceOrientation() { return device.load(); }
void setDeviceOrientation(int64_t orientation) { device.store(orientation); }

void reset() {
    statusBar.store(1);
    device.store(1);
}

}  // namespace UIOrientationSettings
