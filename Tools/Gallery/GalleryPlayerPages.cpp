// The media controls' pages: the playback overlay in its two styles (scrubbing, loading), the scrubbing slider, the skip-back button, the fade view, the sleep
// sheet, the subtitles list, the route sheet, the volume view and the now-playing button.
#include <algorithm>
#include <memory>
#include <string>

#include "AV/Views/QVAVPlayerLayerView.h"
#include "AV/Views/QVAVRoutingViewController.h"
#include "AV/Views/QVCustomSlider.h"
#include "AV/Views/QVFadeView.h"
#include "AV/Views/QVNowPlayingBackButton.h"
#include "AV/Views/QVNowPlayingButton.h"
#include "AV/Views/QVSkipBackButton.h"
#include "AV/Views/QVSleepTimerController.h"
#include "AV/Views/QVSubtitlesViewController.h"
#include "AV/Views/QVVideoPlaybackOverlayView.h"
#include "AV/Views/QVVolumeView.h"
#include "AVKit/AVPictureInPictureController.h"
#include "Foundation/NSBundle.h"
#include "Gallery/GalleryPages.h"
#include "MediaPlayer/MPDetailSlider.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIStatusBar.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Views/QVBackdropContentViewController.h"

namespace {

// Routes of their own, so the pages look the same on every machine.
class GalleryRouteSource : public MPAudioRouteSource {
public:
    // The three entries are built afresh on each call and are the same each time; Speakers is the
    // one entry whose first flag is true.
    std::vector<MPAudioRoute> routes() const override {
        return {{"analog", "Speakers", true, false}, {"usb", "USB Headset", false, false}, {"hdmi", "HDMI Display", false, false}};
    }
    // Answers false for any identifier and changes nothing, so a tap on a route leaves the list as
    // it was.
    bool pickRoute(const std::string&) override { return false; }
    // The handler is dropped: these routes stay the same, so there is no change to report.
    void setChangeHandler(ChangeHandler) override {}
};

// Each call makes a new controller with its own source, so the route sheet and the volume view
// share no route state.
std::shared_ptr<MPAudioDeviceController> galleryPlayerRoutes() {
    return MPAudioDeviceController::controller(std::make_shared<GalleryRouteSource>());
}

// Read when the page is built. The builders work out fixed frames from it, so they rely on the
// content view already having its final size.
CGFloat playerPageWidth(const GalleryPageContext& c) { return c.content->bounds().size.width; }
CGFloat playerPageHeight(const GalleryPageContext& c) { return c.content->bounds().size.height; }

// A dark band like the player's bars, across the page at y.
UIView* playerBar(GalleryPageContext& c, CGFloat y, CGFloat height) {
    // The content view holds the bar as its subview, which is what keeps the returned raw pointer
    // valid once this shared pointer goes out of scope. Use it only while the page is up.
    auto bar = std::make_shared<UIView>(CGRectMake(0, y, playerPageWidth(c), height));
    bar->setBackgroundColor(UIColor::colorWithWhite_alpha(0.12, 1));
    c.content->addSubview(bar);
    return bar.get();
}

// Indexed by scrub speed, 0 to 3, and used as keys for NSLocalizedString. Nothing checks the
// index, so a new speed needs its entry here first.
const char* const kPlayerSpeedTexts[] = {"Hi-Speed Scrubbing", "Half-Speed Scrubbing", "Quarter-Speed Scrubbing", "Fine Scrubbing"};

void buildPlayerSlider(GalleryPageContext& c, int speed) {
    // The margin is taken off both sides: on a tablet page 1024 wide the slider gets 1024 - 240 =
    // 784 points.
    const CGFloat w = playerPageWidth(c), m = c.tablet ? 120 : 24;
    UIView* bar = playerBar(c, 60, 120);
    auto slider = GalleryParts::add(bar, std::make_shared<QVCustomSlider>(), CGRectMake(m, 20, w - 2 * m, 31));
    // The range is widened before the value is set, so that 8.5 and 17.2 already lie inside it.
    slider->setMaximumValue(30);
    slider->setValue(speed == 0 ? 8.5f : 17.2f);
    slider->setMinimumTrackTintColor(UIColor::whiteColor());
    slider->setMaximumTrackTintColor(UIColor::colorWithWhite_alpha(1, 0.3));
    slider->setType(QVCustomSlider::kTypeTime);
    slider->setSpeed(speed);
    // The time is written by hand to match the value above, cut to whole seconds: 8.5 reads 0:08
    // and 17.2 reads 0:17. Change the two together.
    GalleryParts::label(bar, "0:" + std::string(speed == 0 ? "08" : "17"), CGRectMake(m, 56, 60, 16), 12, UIColor::whiteColor());
    // Full speed shows no hint. Speed 1 shows the half-speed text and speed 3 the fine one, with
    // the instructions beneath; the last line ends at 94 + 16 = 110, inside the 120-point bar.
    if (speed > 0) {
        GalleryParts::label(bar, NSLocalizedString(kPlayerSpeedTexts[speed]), CGRectMake(m, 76, w - 2 * m, 16), 12,
                            UIColor::colorWithWhite_alpha(1, 0.8), true);
        GalleryParts::label(bar, NSLocalizedString("SCRUB_INSTRUCTIONS"), CGRectMake(m, 94, w - 2 * m, 16), 11,
                            UIColor::colorWithWhite_alpha(1, 0.5));
    }
    c.keep.emplace_back(slider);
}

// The spin flag also picks the interval, 15 instead of 30, so the spinning picture differs from
// the resting ones in its number too.
void buildPlayerSkipBack(GalleryPageContext& c, bool enabled, bool spin) {
    UIView* bar = playerBar(c, 60, 80);
    // Centred both ways: on a page 320 wide x is 160 - 22 = 138, and 18 points above and below the
    // 44-point button fill the 80-point bar.
    auto button = GalleryParts::add(bar, std::make_shared<QVSkipBackButton>(), CGRectMake(playerPageWidth(c) / 2 - 22, 18, 44, 44));
    button->setEnabled(enabled);
    button->setTimeInterval(spin ? 15 : 30);
    // Layout runs before the spin, so the animation starts from a button already arranged at its
    // final size.
    button->layoutIfNeeded();
    if (spin) button->spinBack();
}

void buildPlayerFade(GalleryPageContext& c, int direction) {
    // Leaves 40 points above and below, up to a height of 360: a page 400 high gives 320, one 600
    // high gives 360 rather than 520.
    const CGFloat w = playerPageWidth(c), h = std::min<CGFloat>(playerPageHeight(c) - 80, 360);
    auto fade = GalleryParts::add(c.content, std::make_shared<QVFadeView>(), CGRectMake(40, 40, w - 80, h));
    fade->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0.1, 0.12, 0.2, 1));
    fade->setDirection(direction);
}

std::shared_ptr<QVAVPlayer> galleryPlayerEngine(GalleryPageContext& c) {
    auto engine = std::make_shared<QVAVPlayer>();
    // The page's context shares ownership, so the engine outlives the build function whatever the
    // view or controller using it holds.
    c.keep.emplace_back(engine);
    return engine;
}

// A still of a film: an evening sky over dark hills, with a low sun.
UIImageRef playerFilmStill(CGSize size) {
    // Opaque, and scale 0 means the screen's own scale. This pushes a context that the end call
    // below must pop, so no early return may come between them.
    UIGraphicsBeginImageContextWithOptions(size, true, 0);
    auto sky = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(),
                                          {UIColor::colorWithRed_green_blue_alpha(0.16, 0.22, 0.45, 1)->CGColor(),
                                           UIColor::colorWithRed_green_blue_alpha(0.95, 0.55, 0.32, 1)->CGColor()},
                                          nullptr);
    // With options 0 nothing is painted past the end point, three quarters of the way down. The
    // hills are filled to the bottom edge and cover that strip.
    CGContextDrawLinearGradient(UIGraphicsGetCurrentContext(), sky, CGPointZero, CGPointMake(0, size.height * 0.75), 0);
    UIColor::colorWithRed_green_blue_alpha(1, 0.86, 0.55, 1)->setFill();
    // Width and height both come from the image's width, so the sun stays round in any shape of
    // page. In a 640 by 360 still it is 57.6 across and reaches down to 237.6, where the hills
    // drawn after it hide its foot.
    const CGFloat sun = size.width * 0.09;
    UIBezierPath::bezierPathWithOvalInRect(CGRectMake(size.width * 0.62, size.height * 0.5, sun, sun))->fill();
    // The back range comes first, starting at 62% of the height, and the darker front one, at 72%,
    // is painted over it. Swapping the order would bury the front range.
    for (int layer = 0; layer < 2; ++layer) {
        auto hills = UIBezierPath::bezierPath();
        const CGFloat base = size.height * (layer == 0 ? 0.62 : 0.72);
        hills->moveToPoint(CGPointMake(0, size.height));
        hills->addLineToPoint(CGPointMake(0, base));
        // The first control point lies above the base line and the second below it, which gives a
        // rise on the left and a dip on the right. The end is shifted by plain points, 20 up or 10
        // down, so the slant is stronger in a small thumbnail.
        hills->addCurveToPoint_controlPoint1_controlPoint2(CGPointMake(size.width, base + (layer == 0 ? -20 : 10)),
                                                           CGPointMake(size.width * 0.3, base - size.height * 0.18),
                                                           CGPointMake(size.width * 0.6, base + size.height * 0.15));
        hills->addLineToPoint(CGPointMake(size.width, size.height));
        hills->closePath();
        UIColor::colorWithRed_green_blue_alpha(layer == 0 ? 0.2 : 0.08, layer == 0 ? 0.14 : 0.07, layer == 0 ? 0.22 : 0.1, 1)->setFill();
        hills->fill();
    }
    // The image has to be taken while the context is still current, before the end call removes
    // it.
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// An overlay whose player is still loading its item.
class GalleryLoadingOverlay : public QVVideoPlaybackOverlayView {
public:
    using QVVideoPlaybackOverlayView::QVVideoPlaybackOverlayView;
    // Answers true whatever the player says, so the loading state needs no item that is really
    // being fetched.
    bool playerIsLoading() const override { return true; }
};

enum class GalleryOverlayState { Rest, Scrubbing, Loading };

// The overlay over a film still filling the page, in a style and state.
void buildPlayerOverlay(GalleryPageContext& c, int style, GalleryOverlayState state) {
    const CGRect bounds = c.content->bounds();
    // Added before the overlay, so that it lies beneath it.
    auto still = GalleryParts::add(c.content, std::make_shared<UIImageView>(CGRectZero), bounds);
    still->setImage(playerFilmStill(bounds.size));
    still->setContentMode(UIViewContentModeScaleAspectFill);
    auto overlay = state == GalleryOverlayState::Loading ? QVVideoPlaybackOverlayView::make<GalleryLoadingOverlay>(bounds, style)
                                                         : QVVideoPlaybackOverlayView::make(bounds, style);
    c.content->addSubview(overlay);
    // The player and the exit option are set before the first layout, so that layout already takes
    // them into account.
    overlay->setPlayer(galleryPlayerEngine(c));
    overlay->setAllowsExitFromFullscreen(true);
    // An overlay may come without a status bar. Where there is one, its time is fixed to agree
    // with the snapshot date's 10:30.
    if (overlay->statusBar()) overlay->statusBar()->setTimeText("10:30");
    overlay->layoutIfNeeded();
    auto scrubber = overlay->scrubber();
    // The duration, 92 minutes, goes first so that the position falls within it: 2484 seconds is
    // 45% of the film, 41:24, and 1712 is 28:32.
    scrubber->setDuration(5520);
    scrubber->setValue_seconds(state == GalleryOverlayState::Scrubbing ? 2484 : 1712);
    // Worked out from the two values just set, so it must follow them: at rest 5520 - 1712 = 3808,
    // while scrubbing 5520 - 2484 = 3036.
    scrubber->setAvailableDuration(scrubber->duration() - scrubber->value());
    // No finger is down, so the calls the slider would make to the overlay during a drag are made
    // by hand, in the order of a real one: tracking begins, then the speed changes.
    if (state == GalleryOverlayState::Scrubbing) {
        overlay->detailSliderTrackingDidBegin(*scrubber);
        overlay->detailSlider_didChangeScrubSpeed(*scrubber, 1);
        scrubber->setHighlighted(true);
    }
    if (state == GalleryOverlayState::Loading) overlay->updateLoadingIndicator();
    // The volume slider is optional as well; a fixed level keeps the picture the same from run to
    // run.
    if (overlay->volumeSlider()) overlay->volumeSlider()->setValue(0.6f);
    overlay->layoutIfNeeded();
    c.keep.emplace_back(overlay);
}

// An alert's panel placed in the page, as it shows when presented.
void showPlayerSheet(GalleryPageContext& c, const std::shared_ptr<UIAlertController>& sheet) {
    // The controller is not presented; its view is simply put into the page. That view does not
    // own its controller, so the controller goes into the context's list, or it would be gone when
    // the builder returns.
    sheet->view()->setFrame(c.content->bounds());
    c.content->addSubview(sheet->view());
    sheet->view()->layoutIfNeeded();
    c.keep.emplace_back(sheet);
}

void buildPlayerSleepSheet(GalleryPageContext& c) {
    auto engine = galleryPlayerEngine(c);
    // The timer, 15 * 60 = 900 seconds, is set before the alert is made, so the sheet is built
    // from an engine that already has it.
    engine->setAutoStop(QVAVPlayerAutoStopTimer);
    engine->setAutoStopTimerTime(15 * 60);
    auto controller = QVSleepTimerController::initWithPlayer(engine);
    c.keep.emplace_back(controller);
    c.content->setBackgroundColor(UIColor::colorWithWhite_alpha(0.2, 1));
    showPlayerSheet(c, controller->alertControllerForSleepTimer());
}

void buildPlayerSubtitles(GalleryPageContext& c) {
    AVMediaSelectionGroup group;
    group.options = {{AVMediaTypeSubtitle, "en", 3}, {AVMediaTypeSubtitle, "fr", 4}, {AVMediaTypeSubtitle, "de", 5}};
    // The second option is passed as the selected one, which gives the state its name, french.
    auto list = QVSubtitlesViewController::initWithSelectionGroup_selectionOption(group, group.options[1]);
    auto navigation = std::make_shared<UINavigationController>(list);
    auto container = QVBackdropContentViewController::initWithContentViewController(navigation);
    const CGFloat w = playerPageWidth(c), m = c.tablet ? 180 : 20;
    c.content->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0.16, 0.2, 0.3, 1));
    // A provisional height of 300: the table needs a real size for the layout pass that measures
    // it below.
    container->view()->setFrame(CGRectMake(m, 30, w - 2 * m, 300));
    container->view()->layer()->setCornerRadius(12);
    container->view()->setClipsToBounds(true);
    c.content->addSubview(container->view());
    c.keep.emplace_back(container);
    // As tall as what it holds, the bar and the list's rows: at a fixed height the backdrop showed
    // as an empty band under the last row.
    container->view()->layoutIfNeeded();
    const auto& table = list->tableView();
    // The table's origin is in its superview's coordinates, so it is converted into the
    // container's. If the list began at 44 and its rows came to 132, the container would become
    // 176 high.
    const CGFloat listTop = table->superview()->convertPoint_toView(table->frame().origin, container->view().get()).y;
    container->view()->setFrame(CGRectMake(m, 30, w - 2 * m, listTop + table->contentSize().height));
    container->view()->layoutIfNeeded();
}

void buildPlayerRoutes(GalleryPageContext& c) {
    auto sheet = QVAVRoutingViewController::initWithType(galleryPlayerEngine(c), 0, galleryPlayerRoutes());
    c.content->setBackgroundColor(UIColor::colorWithWhite_alpha(0.2, 1));
    showPlayerSheet(c, sheet);
}

void buildPlayerVolume(GalleryPageContext& c) {
    UIView* bar = playerBar(c, 60, 60);
    const CGFloat m = c.tablet ? 120 : 24;
    // Starts with an empty frame, since add sets the real one: 13 + 34 + 13 fills the 60-point
    // bar.
    auto volume = GalleryParts::add(bar, std::make_shared<QVVolumeView>(CGRectZero, galleryPlayerRoutes()),
                                    CGRectMake(m, 13, playerPageWidth(c) - 2 * m, 34));
    volume->setTintColor(UIColor::whiteColor());
    volume->volumeSlider()->setMinimumTrackTintColor(UIColor::whiteColor());
    volume->volumeSlider()->setValue(0.6f);
    volume->layoutIfNeeded();
}

void buildPlayerNowPlaying(GalleryPageContext& c, bool narrow) {
    auto bar = std::make_shared<UIView>(CGRectMake(0, 20, playerPageWidth(c), 44));
    bar->setBackgroundColor(UIColor::colorWithWhite_alpha(0.97, 1));
    c.content->addSubview(bar);
    auto back = QVNowPlayingBackButton::button();
    back->setFrame(CGRectMake(8, 0, 42, 44));
    bar->addSubview(back);
    auto button = QVNowPlayingButton::make();
    // The button stays 8 points from the right edge at either width: on a page 375 wide x is 271
    // for the full one and 307 for the narrow one.
    const CGFloat width = narrow ? 60 : 96;
    button->setFrame(CGRectMake(playerPageWidth(c) - width - 8, 7, width, 30));
    bar->addSubview(button);
    button->layoutIfNeeded();
    // The content view gets its own pass after the button's, so that its parts follow the width
    // just given.
    button->contentView()->layoutIfNeeded();
}

// Picture in picture: the film floats in a corner of the window over the screen the user went on
// to (the queue), where it first shows or dragged to the top left.
void buildPlayerPictureInPicture(GalleryPageContext& c, bool dragged) {
    const CGFloat w = playerPageWidth(c), m = c.tablet ? 40 : 16;
    c.content->setBackgroundColor(UIColor::colorWithWhite_alpha(0.96, 1));
    GalleryParts::label(c.content, "Up Next", CGRectMake(m, 18, w - 2 * m, 30), 24, UIColor::colorWithWhite_alpha(0.1, 1), true);
    const char* const rows[][2] = {{"The Lighthouse Keeper", "Episode 1 \u00b7 24 min"}, {"Tides and Timetables", "Episode 2 \u00b7 26 min"},
                                   {"A Harbour at Night", "Episode 3 \u00b7 22 min"},   {"Storm Season", "Episode 4 \u00b7 25 min"},
                                   {"The Last Ferry", "Episode 5 \u00b7 28 min"},       {"Home Port", "Episode 6 \u00b7 31 min"}};
    // The title ends at 48 and the rows start at 62. Each takes 60 points plus a half-point
    // separator, so they lie at 62, 122.5, 183 and so on, and the six end at 425.
    CGFloat y = 62;
    for (const auto& row : rows) {
        auto cell = GalleryParts::add(c.content, std::make_shared<UIView>(CGRectZero), CGRectMake(0, y, w, 60));
        cell->setBackgroundColor(UIColor::whiteColor());
        auto thumb = GalleryParts::add(cell.get(), std::make_shared<UIImageView>(CGRectZero), CGRectMake(m, 8, 78, 44));
        thumb->setImage(playerFilmStill(CGSizeMake(78, 44)));
        GalleryParts::label(cell.get(), row[0], CGRectMake(m + 90, 10, w - 2 * m - 90, 20), 15, UIColor::colorWithWhite_alpha(0.1, 1), true);
        GalleryParts::label(cell.get(), row[1], CGRectMake(m + 90, 31, w - 2 * m - 90, 18), 12, UIColor::colorWithWhite_alpha(0.45, 1));
        // The line starts level with the text, past the 78-point thumbnail and a gap of 12, and
        // runs to the page's right edge.
        GalleryParts::add(c.content, std::make_shared<UIView>(CGRectZero), CGRectMake(m + 90, y + 60, w - m - 90, 0.5))
            ->setBackgroundColor(UIColor::colorWithWhite_alpha(0.8, 1));
        y += 60.5;
    }
    // The picture the player shows: it leaves its place for the panel once picture in picture starts.
    auto player = AVPlayer::player();
    auto picture = GalleryParts::add(c.content, QVAVPlayerLayerView::playerLayerViewWithPlayer(player), CGRectMake(0, 0, w, w * 9 / 16));
    // The player has no item, so a still is set as the layer's contents; 640 by 360 matches the
    // 16:9 frame above.
    picture->videoLayer()->setContents(playerFilmStill(CGSizeMake(640, 360))->CGImage());
    auto pip = AVPictureInPictureController::initWithPlayerLayer(picture->videoLayer());
    // It floats over the page, clear of the gallery's own bars.
    const CGRect page = c.content->convertRect_toView(c.content->bounds(), c.window.get());
    const CGRect window = c.window->bounds();
    pip->setFloatingInsets({CGRectGetMinY(page), CGRectGetMinX(page), CGRectGetMaxY(window) - CGRectGetMaxY(page),
                            CGRectGetMaxX(window) - CGRectGetMaxX(page)});
    // The player and the controller are otherwise held here only by local pointers, while the
    // floating panel has to last until the picture is taken.
    c.keep.emplace_back(player);
    c.keep.emplace_back(picture);
    c.keep.emplace_back(pip);
    pip->startPictureInPicture();
    // The drag needs the floating view, so it comes after the start and is skipped if there is
    // none. It ends 60 points from the window's left edge and 60 below the page's top.
    if (dragged && pip->floatingView()) UITouchSynthesizer(c.window).dragFrom(pip->floatingView()->center(), CGPointMake(60, CGRectGetMinY(page) + 60));
}

}  // namespace

// Adds the pages at the end of the list, in the order they are to appear. Nothing is built here:
// each state stores a function that runs later with its page's context, and the lambdas capture
// nothing, so they can be run again.
void appendPlayerPages(std::vector<GalleryPage>& pages) {
    // Without a time the state gets -1, which means the picture waits until everything has
    // settled.
    auto s = [](std::string name, std::function<void(GalleryPageContext&)> build, double captureAfter = -1) {
        return GalleryState{std::move(name), std::move(build), captureAfter};
    };
    // The second argument is the overlay's style, 2 for the full-screen states and 1 for the
    // inline one. Scrubbing and loading are taken at a fixed moment after building.
    pages.push_back({"playeroverlay", "Playback overlay",
                     {s("fullscreen", [](auto& c) { buildPlayerOverlay(c, 2, GalleryOverlayState::Rest); }),
                      s("inline", [](auto& c) { buildPlayerOverlay(c, 1, GalleryOverlayState::Rest); }),
                      s("scrubbing", [](auto& c) { buildPlayerOverlay(c, 2, GalleryOverlayState::Scrubbing); }, 0.8),
                      s("loading", [](auto& c) { buildPlayerOverlay(c, 2, GalleryOverlayState::Loading); }, 0.5)}});
    // The numbers are the scrub speeds that index the hint texts; quarter speed, 2, has no state
    // here.
    pages.push_back({"playerslider", "Scrubbing slider",
                     {s("rest", [](auto& c) { buildPlayerSlider(c, 0); }), s("half", [](auto& c) { buildPlayerSlider(c, 1); }),
                      s("fine", [](auto& c) { buildPlayerSlider(c, 3); })}});
    pages.push_back({"playerskipback", "Skip-back button",
                     {s("disabled", [](auto& c) { buildPlayerSkipBack(c, false, false); }),
                      s("enabled", [](auto& c) { buildPlayerSkipBack(c, true, false); }),
                      s("mid-spin", [](auto& c) { buildPlayerSkipBack(c, true, true); }, 0.375)}});
    // The direction numbers follow the state names: 0 top, 1 bottom, 2 left, 3 right.
    pages.push_back({"playerfade", "Fade view",
                     {s("top", [](auto& c) { buildPlayerFade(c, 0); }), s("bottom", [](auto& c) { buildPlayerFade(c, 1); }),
                      s("left", [](auto& c) { buildPlayerFade(c, 2); }), s("right", [](auto& c) { buildPlayerFade(c, 3); })}});
    pages.push_back({"playersleep", "Sleep timer sheet", {s("fifteen-minutes", [](auto& c) { buildPlayerSleepSheet(c); })}});
    pages.push_back({"playersubtitles", "Subtitles list", {s("french", [](auto& c) { buildPlayerSubtitles(c); })}});
    pages.push_back({"playerroutes", "Route sheet", {s("three-routes", [](auto& c) { buildPlayerRoutes(c); })}});
    pages.push_back({"playervolume", "Volume view", {s("routes", [](auto& c) { buildPlayerVolume(c); })}});
    pages.push_back({"playerpip", "Picture in picture",
                     {s("corner", [](auto& c) { buildPlayerPictureInPicture(c, false); }),
                      s("dragged", [](auto& c) { buildPlayerPictureInPicture(c, true); })}});
    pages.push_back({"playernowplaying", "Now-playing button",
                     {s("full", [](auto& c) { buildPlayerNowPlaying(c, false); }),
                      s("shrunk", [](auto& c) { buildPlayerNowPlaying(c, true); })}});
}
