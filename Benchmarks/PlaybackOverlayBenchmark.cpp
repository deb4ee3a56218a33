// The full-screen playback overlay through 30 frames of a scrub (the position bar and its times change,
// the overlay lays out through its constraints and the window is drawn each frame) beside the same bars built as
// plain views at fixed frames, where a frame only moves the thumb and sets the times. Window 1024 x 768
// at scale 1, the tablet's. The goal is the overlay within 2x of the plain bars.
#include <benchmark/benchmark.h>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/Views/QVVideoPlaybackOverlayView.h"
#include "BenchmarkRuns.h"
#include "MediaPlayer/MPDetailSlider.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

// Run once, a few frames: each still lays out the overlay and draws the window.
const int kScrubFrames = BenchmarkRuns::workload(30, 3);
constexpr double kDuration = 5520;

std::shared_ptr<UIWindow> overlayBenchWindow() {
    CAMediaClock::setFrozen(true);
    UIScreen::mainScreen()->setScale(1);
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Tablet);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1024, 768));
    window->setBackgroundColor(UIColor::blackColor());
    window->makeKeyAndVisible();
    return window;
}

// Every view of the tree keeps the frame it has and drops its constraints: plain views at fixed frames.
void freezeFrames(UIView& view) {
    for (const auto& sub : view.subviews()) {
        const CGRect frame = sub->frame();
        sub->removeConstraints(std::vector<NSLayoutConstraintRef>(sub->constraints()));
        sub->setTranslatesAutoresizingMaskIntoConstraints(true);
        sub->setAutoresizingMask(UIViewAutoresizingNone);
        sub->setFrame(frame);
        freezeFrames(*sub);
    }
    view.removeConstraints(std::vector<NSLayoutConstraintRef>(view.constraints()));
}

void scrubFrames(benchmark::State& state, bool plain) {
    auto window = overlayBenchWindow();
    auto engine = std::make_shared<QVAVPlayer>();
    auto overlay = QVVideoPlaybackOverlayView::make(window->bounds(), 2);
    window->addSubview(overlay);
    overlay->setPlayer(engine);
    overlay->setAllowsExitFromFullscreen(true);
    auto scrubber = overlay->scrubber();
    scrubber->setDuration(kDuration);
    overlay->layoutIfNeeded();
    // The same bars, buttons, glyphs and blending, placed once where the constraints put them.
    if (plain) freezeFrames(*overlay);
    window->renderIfNeeded();
    for (auto _ : state) {
        for (int frame = 0; frame < kScrubFrames; ++frame) {
            scrubber->setValue_seconds(static_cast<float>(frame * kDuration / kScrubFrames));
            scrubber->setAvailableDuration(kDuration - scrubber->value());
            overlay->setNeedsLayout();
            overlay->layoutIfNeeded();
            benchmark::DoNotOptimize(window->renderIfNeeded());
        }
    }
    window.reset();
    QVDeviceSettings::reset();
    CAMediaClock::setFrozen(false);
}

void BM_OverlayScrubFrames(benchmark::State& state) { scrubFrames(state, false); }
void BM_PlainBarsScrubFrames(benchmark::State& state) { scrubFrames(state, true); }

BENCHMARK(BM_PlainBarsScrubFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayScrubFrames)->Unit(benchmark::kMillisecond);

}  // namespace
