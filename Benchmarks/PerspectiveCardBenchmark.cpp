// A full-screen card drawn half-turned with perspective (a sublayer transform with depth, drawn in
// projected columns) beside the same card turned flat (without the depth term: its 2-D projection,
// an affine squeeze), both as the window renders them: 375 x 667 at scale 2. The goal is the
// perspective card within 4x of the flat one.
#include <benchmark/benchmark.h>

#include <cmath>

#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {

std::shared_ptr<UIImage> cardPicture(CGSize size) {
    UIGraphicsBeginImageContextWithOptions(size, true, 2);
    for (int i = 0; i < 12; ++i) {
        UIColor::colorWithHue_saturation_brightness_alpha(i / 12.0, 0.6, 0.9, 1)->setFill();
        UIRectFill(CGRectMake(0, i * size.height / 12, size.width, size.height / 12));
    }
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

void renderCard(benchmark::State& state, bool perspective) {
    CAMediaClock::setFrozen(true);
    UIScreen::mainScreen()->setScale(2);
    const CGRect screen = CGRectMake(0, 0, 375, 667);
    auto window = std::make_shared<UIWindow>(screen);
    window->setBackgroundColor(UIColor::blackColor());
    window->makeKeyAndVisible();
    auto root = std::make_shared<UIView>(screen);
    window->addSubview(root);
    auto card = CALayer::layer();
    card->setFrame(screen);
    card->setContents(cardPicture(screen.size)->CGImage());
    card->setContentsScale(2);
    root->layer()->addSublayer(card);
    CATransform3D turn = CATransform3DIdentity;
    turn.m34 = -0.0005;
    turn = CATransform3DRotate(turn, -M_PI / 4, 0, 1, 0);
    // Flat: the same turn without the depth term, drawn as before by its 2-D projection (a
    // horizontal squeeze).
    const CATransform3D flat = CATransform3DRotate(CATransform3DIdentity, -M_PI / 4, 0, 1, 0);
    root->layer()->setSublayerTransform(perspective ? turn : flat);
    for (auto _ : state) {
        // Something changed: the window draws its whole tree again.
        card->setNeedsRedraw();
        benchmark::DoNotOptimize(window->renderIfNeeded());
    }
    window.reset();
    CAMediaClock::setFrozen(false);
}

void BM_CardHalfTurnedWithPerspective(benchmark::State& state) { renderCard(state, true); }
void BM_CardFlat(benchmark::State& state) { renderCard(state, false); }

BENCHMARK(BM_CardFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardHalfTurnedWithPerspective)->Unit(benchmark::kMillisecond);

}  // namespace
