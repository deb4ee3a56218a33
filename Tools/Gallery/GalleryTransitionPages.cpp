// Gallery pages of the child transitions, the modal slide and the flip transition controller. Each
// page starts its transition while it is built, so a state's capture time counts from the start;
// in the window a tap plays it again, the other way.
#include "Gallery/GalleryTransitionPages.h"

#include <algorithm>

#include "Foundation/NSRunLoop.h"
#include "Gallery/Artwork.h"
#include "Transitions/QVCrossfadeTransition.h"
#include "Transitions/QVFadeInTransition.h"
#include "Transitions/QVFlipTransition.h"
#include "Transitions/QVSlideTransition.h"
#include "Transitions/QVStoreFlipTransition.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "ViewControllers/QVFlipTransitionController.h"
#include "ViewControllers/QVTransitionController.h"
#include "ViewControllers/QVViewController.h"

namespace {

using Artwork::rgb;

// Zero lines means as many as the words need, so long text wraps within the frame it is given.
std::shared_ptr<UILabel> text(UIView& parent, const std::string& words, CGRect frame, CGFloat size, const UIColorRef& color, bool bold = false) {
    auto l = std::make_shared<UILabel>();
    l->setFrame(frame);
    l->setText(words);
    l->setFont(bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
    l->setTextColor(color);
    l->setBackgroundColor(UIColor::clearColor());
    l->setNumberOfLines(0);
    parent.addSubview(l);
    return l;
}

// A cover: a coloured card with a sun and a dark band.
UIImageRef coverImage(CGSize size, const UIColorRef& color) {
    // Opaque, because the first fill covers the whole image.
    UIGraphicsBeginImageContextWithOptions(size, true, 0);
    color->setFill();
    UIRectFill(CGRectMake(0, 0, size.width, size.height));
    rgb(255, 240, 200)->setFill();
    // Both sides of the sun come from the width, so it stays a circle on a cover of any shape: on
    // one of 90 by 135 it is 22.5 across.
    UIBezierPath::bezierPathWithOvalInRect(CGRectMake(size.width * 0.55, size.height * 0.15, size.width * 0.25, size.width * 0.25))->fill();
    rgb(20, 24, 32)->setFill();
    UIRectFill(CGRectMake(0, size.height * 0.72, size.width, size.height * 0.28));
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Two screens to go between: a shelf of covers and one film's details (text, so a mirrored view
// would show).
UIViewControllerRef shelfScreen(CGSize size) {
    auto screen = std::make_shared<UIViewController>();
    UIView& v = *screen->view();
    v.setFrame(CGRectMake(0, 0, size.width, size.height));
    v.setBackgroundColor(rgb(38, 52, 74));
    text(v, "Shelf", CGRectMake(16, 12, size.width - 32, 28), 22, UIColor::whiteColor(), true);
    const UIColorRef colors[] = {rgb(200, 120, 40), rgb(40, 140, 110), rgb(150, 60, 120)};
    // Three covers need four gaps of 16: a stage 280 wide gives (280 - 64) / 3 = 72, and a height
    // of 108. On a low stage the height is cut to leave 100 points for the texts.
    const CGFloat w = (size.width - 4 * 16) / 3, h = std::min<CGFloat>(w * 1.5, size.height - 100);
    for (int i = 0; i < 3; ++i) {
        auto cover = std::make_shared<UIImageView>(coverImage({w, h}, colors[i]));
        cover->setFrame(CGRectMake(16 + i * (w + 16), 56, w, h));
        v.addSubview(cover);
    }
    text(v, "Three films on the shelf", CGRectMake(16, 64 + h, size.width - 32, 20), 13, rgb(190, 200, 216));
    return screen;
}

// Warm and light where the shelf is dark blue, so it is plain at each moment of a transition which
// screen is which.
UIViewControllerRef detailsScreen(CGSize size) {
    auto screen = std::make_shared<UIViewController>();
    UIView& v = *screen->view();
    v.setFrame(CGRectMake(0, 0, size.width, size.height));
    v.setBackgroundColor(rgb(250, 244, 232));
    text(v, "Night Train", CGRectMake(16, 12, size.width - 32, 28), 22, rgb(40, 30, 24), true);
    text(v, "A sleeper car, a missing ticket and one long night between two cities.",
         CGRectMake(16, 48, size.width - 32, 54), 14, rgb(90, 70, 60));
    auto band = std::make_shared<UIView>(CGRectMake(16, 112, size.width - 32, 6));
    band->setBackgroundColor(rgb(200, 90, 50));
    v.addSubview(band);
    return screen;
}

// Runs the transition's deferred start now, so the capture times count from it.
void startNow() { NSRunLoop::mainRunLoop()->runOnceBefore(NSRunLoop::Clock::now()); }

// The area the pages play in, with a caption under it.
CGRect stageFrame(const GalleryPageContext& c) {
    const CGRect b = c.content->bounds();
    const CGFloat inset = c.tablet ? 80 : 20;
    // Taking 70 off the height leaves 20 above the stage and at least 50 below, enough for the
    // caption's gap of 8 and its 34 points. A phone page 480 high would allow 410, so the cap of
    // 360 applies.
    return CGRectMake(inset, 20, b.size.width - 2 * inset, std::min<CGFloat>(b.size.height - 70, c.tablet ? 560 : 360));
}

void stageCaption(GalleryPageContext& c, const std::string& words) {
    const CGRect stage = stageFrame(c);
    text(*c.content, words, CGRectMake(stage.origin.x, CGRectGetMaxY(stage) + 8, stage.size.width, 34), 12, rgb(100, 108, 122));
}

// A parent holding the two screens that a transition swaps; a tap on the stage plays it again.
class TransitionStage : public QVViewController {
public:
    QVTransitionRef style;
    // The pair swaps roles on each play: shown is the screen to leave next, other the one to go
    // to.
    UIViewControllerRef shown, other;
    bool reversed = false;

    // A tap during a running transition is ignored; otherwise the pair would swap while both
    // screens are still moving. The swap follows the call at once, without waiting for the end, so
    // between plays the fields already describe the way back: first shelf to details, then details
    // to shelf with reverse set.
    void play() {
        if (currentTransition()) return;
        transitionFromViewController_toViewController_transition_reverse(shown, other, style, reversed);
        std::swap(shown, other);
        reversed = !reversed;
    }
};

void buildTransition(GalleryPageContext& c, const QVTransitionRef& style, const std::string& words) {
    const CGRect frame = stageFrame(c);
    auto stage = QVViewController::create<TransitionStage>();
    stage->style = style;
    UIView& view = *stage->view();
    view.setFrame(frame);
    // Keeps a screen that slides or turns from showing outside the stage.
    view.setClipsToBounds(true);
    c.content->addSubview(stage->view());
    stage->shown = shelfScreen(frame.size);
    stage->other = detailsScreen(frame.size);
    // The usual order for a child controller: add the child, then its view, then tell it that the
    // move is done. Only the shelf is added here; the details come in through play.
    stage->addChildViewController(stage->shown);
    view.addSubview(stage->shown->view());
    stage->shown->didMoveToParentViewController(stage.get());
    // The whole stage takes the tap: a control over it, kept on top of whatever shows.
    auto tap = std::make_shared<UIControl>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    // The transition puts views into the stage later, and at equal depth those would lie over the
    // control.
    tap->layer()->setZPosition(1000);
    // The stage holds its view, the view the control, and the control this action. A strong
    // pointer would close that circle and the stage would never be freed.
    std::weak_ptr<TransitionStage> weak = stage;
    tap->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->play();
        },
        UIControlEventTouchUpInside);
    view.addSubview(tap);
    stageCaption(c, words);
    stage->play();
    // Has to follow play, which is what schedules the deferred start.
    startNow();
    c.keep.emplace_back(stage);
}

QVTransitionRef slide() {
    auto s = std::make_shared<QVSlideTransition>();
    s->setType(1);
    return s;
}

QVTransitionRef boxFlip() {
    auto s = std::make_shared<QVStoreFlipTransition>();
    s->setFlipSide(1);
    return s;
}

// ---- The modal slide: a screen presented over the stage's own area.

class ModalStage : public UIViewController {
public:
    // Owned by the stage together with the modal that has it as delegate, so it is there for each
    // presentation and dismissal.
    QVTransitionControllerRef transitions = std::make_shared<QVTransitionController>();
    // Made once and presented again after each dismissal.
    UIViewControllerRef modal;
};

// Held by the page: when the page goes, the presented screen (which lives in the window, not in the
// page's area) goes with it, at once, whatever it was doing.
struct ModalPage {
    std::shared_ptr<ModalStage> stage;
    // The delegate is taken away before the dismissal so that the slide isn't asked for again
    // while the page is going, and running animations are removed first. With nothing presented
    // there is nothing to undo.
    ~ModalPage() {
        if (!stage->presentedViewController()) return;
        stage->modal->view()->layer()->removeAllAnimations();
        stage->modal->setTransitioningDelegate(nullptr);
        stage->dismissViewControllerAnimated_completion(false);
    }
};

void buildModal(GalleryPageContext& c) {
    const CGRect frame = stageFrame(c);
    auto stage = std::make_shared<ModalStage>();
    // Together with the current-context style set on the modal below, this makes the stage the
    // area that is covered, not the whole screen. It has to be in place before the first
    // presentation.
    stage->setDefinesPresentationContext(true);
    UIView& view = *stage->view();
    view.setFrame(frame);
    c.content->addSubview(stage->view());
    auto shelf = shelfScreen(frame.size);
    stage->addChildViewController(shelf);
    view.addSubview(shelf->view());
    shelf->didMoveToParentViewController(stage.get());
    stage->modal = detailsScreen(frame.size);
    stage->modal->setModalPresentationStyle(UIModalPresentationCurrentContext);
    stage->modal->setTransitioningDelegate(stage->transitions);
    std::weak_ptr<ModalStage> weak = stage;
    auto present = std::make_shared<UIControl>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    present->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            // The test for a presented controller keeps a second tap from presenting the same
            // modal twice.
            if (auto s = weak.lock(); s && !s->presentedViewController()) s->presentViewController_animated_completion(s->modal, true);
        },
        UIControlEventTouchUpInside);
    view.addSubview(present);
    // Lies in the modal's own view and so travels with it: a tap on the modal dismisses it, and
    // one on the bare shelf reaches the other control.
    auto dismiss = std::make_shared<UIControl>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    dismiss->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->dismissViewControllerAnimated_completion(true);
        },
        UIControlEventTouchUpInside);
    stage->modal->view()->addSubview(dismiss);
    stageCaption(c, "Presented over the shelf, sliding up; tap to slide it down");
    stage->presentViewController_animated_completion(stage->modal, true);
    auto page = std::make_shared<ModalPage>();
    // The page is kept, not the bare stage, because the cleanup is in the page's destructor.
    page->stage = stage;
    c.keep.emplace_back(page);
}

// ---- The flip transition controller: a cover opens into its details.

struct FlipPage : QVFlipTransitionDelegate {
    QVFlipTransitionControllerRef flip;
    // Not owned: it points at the content view, which has to outlive this page.
    UIView* container = nullptr;
    void open() {
        // Two tests, because the flip view may still be in a view while isOpen says no. Only when
        // it is closed and out of the way can it open again.
        if (!flip->isOpen() && !flip->flipView()->superview()) flip->openInView(container);
    }
};

void buildFlipController(GalleryPageContext& c, bool open) {
    const CGRect b = c.content->bounds();
    c.content->setBackgroundColor(rgb(34, 38, 46));
    const CGSize card = c.tablet ? CGSize{120, 180} : CGSize{90, 135};
    // Centred across: a card of 90 on a page 320 wide starts at 115.
    const CGRect start = CGRectMake((b.size.width - card.width) / 2, 40, card.width, card.height);
    auto cover = std::make_shared<UIImageView>(coverImage(card, rgb(40, 90, 170)));
    cover->setFrame(start);
    c.content->addSubview(cover);
    auto page = std::make_shared<FlipPage>();
    page->container = c.content;
    page->flip = std::make_shared<QVFlipTransitionController>();
    // The flip starts with the cover's own image and frame, so it begins exactly over the cover.
    page->flip->setStartImage(cover->image());
    page->flip->setStartFrame(start);
    // The details screen is built to this size, as its frames are worked out once and not on a
    // later layout. A page of 320 by 480 gives 272 by 360.
    const CGRect end = CGRectInset(b, c.tablet ? 120 : 24, c.tablet ? 140 : 60);
    page->flip->setEndFrame(end);
    page->flip->setEndViewController(detailsScreen(end.size));
    page->flip->setDuration(0.6f);
    page->flip->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0, 0, 0, 0.55));
    page->flip->setDelegate(page);
    auto tap = std::make_shared<UIControl>(start);
    std::weak_ptr<FlipPage> weak = page;
    tap->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            if (auto p = weak.lock()) p->open();
        },
        UIControlEventTouchUpInside);
    // Added after the cover, so it lies over it and gets the tap.
    c.content->addSubview(tap);
    text(*c.content, open ? "Opening; tap the open card to close it" : "Tap the cover to open it",
         CGRectMake(16, b.size.height - 30, b.size.width - 32, 18), 12, rgb(200, 206, 216));
    // Last, since opening needs the frames, image, end screen and duration set above.
    if (open) page->open();
    c.keep.emplace_back(page);
}

} // namespace

// Takes the list by value, adds its pages at the end and returns it, so the caller has to use the
// result.
std::vector<GalleryPage> withTransitionPages(std::vector<GalleryPage> pages) {
    // captureAfter is in seconds from the start of the transition; the end states leave it at -1.
    auto s = [](std::string name, std::function<void(GalleryPageContext&)> build, double captureAfter = -1) {
        return GalleryState{std::move(name), std::move(build), captureAfter};
    };
    // Start, middle and end of each child transition (0.3 s, the flip twice that, the box flip 1 s).
    struct Style {
        const char* name;
        const char* title;
        // A factory and not an object, so each build gets a transition of its own.
        std::function<QVTransitionRef()> make;
        // Not half the time in each case: 0.15 is half of 0.3, but the flip is taken at 0.2 of 0.6
        // and the box flip at 0.35 of 1, both before the halfway point.
        double middle;
        const char* words;
    };
    const Style styles[] = {
        {"crossfade", "Cross-fade transition", [] { return std::make_shared<QVCrossfadeTransition>(); }, 0.15,
         "The details fade in as the shelf fades out; tap to go back"},
        {"fadein", "Fade-in transition", [] { return std::make_shared<QVFadeInTransition>(); }, 0.15,
         "The details fade in over the shelf; tap to go back"},
        {"slide", "Slide transition", slide, 0.15, "Both screens slide left; tap to slide back right"},
        {"flip", "Flip transition", [] { return std::make_shared<QVFlipTransition>(); }, 0.2,
         "The shelf turns edge-on, then the details turn in; tap to turn back"},
        {"boxflip", "Box flip transition", boxFlip, 0.35, "The screens turn over like the faces of a box; tap to turn back"},
    };
    for (const Style& style : styles) {
        // make and words are copied into the builder, because it runs after this function has
        // returned and the styles table is gone.
        auto build = [make = style.make, words = std::string(style.words)](GalleryPageContext& c) { buildTransition(c, make(), words); };
        // The same builder serves all three states, and only the moment of capture differs.
        pages.push_back({style.name, style.title, {s("start", build, 0), s("middle", build, style.middle), s("end", build)}});
    }
    auto modal = [](GalleryPageContext& c) { buildModal(c); };
    pages.push_back({"modal", "Modal transition", {s("start", modal, 0), s("middle", modal, 0.2), s("end", modal)}});
    // Here the builders do differ: the closed state never opens the cover, and the half state is
    // taken 0.2 s into an opening of 0.6 s.
    pages.push_back({"fliptransition",
                     "Flip transition controller",
                     {s("closed", [](auto& c) { buildFlipController(c, false); }),
                      s("half", [](auto& c) { buildFlipController(c, true); }, 0.2),
                      s("open", [](auto& c) { buildFlipController(c, true); })}});
    return pages;
}
