/*
 * Shows the gallery's pages one state at a time in a window with fixed bars. The constructor
 * builds the window, then the bars, but shows no page. Each page change, whether from the buttons,
 * the state picker, a lookup by name or the snapshot run, goes through show(page, state), which
 * replaces the content view and has the state's builder fill a fresh context. page_ and state_
 * record what is showing.
 */
#include "Gallery/UIKitGallery.h"

#include <algorithm>
#include <filesystem>

#include "Foundation/NSRunLoop.h"
#include "Gallery/Artwork.h"
#include "Gallery/GalleryTheme.h"
#include "Hosts/HeadlessHost.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVDeviceSettings.h"
#include "Utilities/QVDevicePredicates.h"

namespace {
constexpr CGFloat kStatusBar = 20, kBar = 44;

using Artwork::rgb;

UIBarButtonItemRef button(const std::string& title, std::function<void()> action) {
    return std::make_shared<UIBarButtonItem>(title, UIBarButtonItemStyleBordered, nullptr,
                                             [action = std::move(action)](UIBarButtonItem&) { action(); });
}

} // namespace

UIKitGallery::UIKitGallery() : theme_(QVGalleryTheme::make()) {
    window_ = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    window_->setBackgroundColor(rgb(246, 247, 250));
    buildChrome();
    window_->makeKeyAndVisible();
}

UIKitGallery::~UIKitGallery() = default;

// Needs window_ in place, as the frames come from its bounds. In a window 480 points high the
// content starts at y 64 and is 372 high, which leaves the last 44 to the footer.
void UIKitGallery::buildChrome() {
    const CGRect b = window_->bounds();
    auto status = std::make_shared<UIView>(CGRectMake(0, 0, b.size.width, kStatusBar));
    status->setBackgroundColor(rgb(44, 52, 66));
    window_->addSubview(status);

    header_ = std::make_shared<QVToolbar>(CGRectMake(0, kStatusBar, b.size.width, kBar));
    theme_->stylizeToolbar(header_.get());
    title_ = std::make_shared<UILabel>(CGRectMake(0, 0, b.size.width - 160, 24));
    title_->setFont(UIFont::boldSystemFontOfSize(17));
    title_->setTextColor(UIColor::whiteColor());
    title_->setTextAlignment(NSTextAlignmentCenter);
    title_->setBackgroundColor(UIColor::clearColor());
    header_->setTitleView(title_);
    auto previous = button("Previous", [this] {
        const size_t count = galleryPages().size();
        // Adding count before subtracting keeps the unsigned index from wrapping below zero: page
        // 0 of 5 gives (0 + 5 - 1) % 5 = 4.
        show((page_ + count - 1) % count, 0);
    });
    auto next = button("Next", [this] { show((page_ + 1) % galleryPages().size(), 0); });
    theme_->stylizeBarButtonItem(previous.get());
    theme_->stylizeBarButtonItem(next.get());
    galleryWhiteTitles(*previous);
    galleryWhiteTitles(*next);
    header_->setLeftItems_rightItems({previous}, {next});
    window_->addSubview(header_);

    content_ = std::make_shared<UIView>(
        CGRectMake(0, kStatusBar + kBar, b.size.width, b.size.height - kStatusBar - 2 * kBar));
    content_->setClipsToBounds(true);
    window_->addSubview(content_);

    footer_ = std::make_shared<QVToolbar>(CGRectMake(0, b.size.height - kBar, b.size.width, kBar));
    footer_->setBottom(true);
    theme_->stylizeToolbar(footer_.get());
    window_->addSubview(footer_);
}

// An index that is too large falls back to the last page or state. The clamps subtract 1 from an
// unsigned size, so there must be at least one page, and at least one state in the page shown.
void UIKitGallery::show(size_t page, size_t state) {
    const auto& pages = galleryPages();
    page_ = std::min(page, pages.size() - 1);
    const GalleryPage& p = pages[page_];
    state_ = std::min(state, p.states.size() - 1);
    QVDeviceSettings::setStatusBarOrientation(1);

    // A fresh page area: what the previous state left goes with its views, including what it put
    // over the window (a popover still showing would cover every later page).
    const CGRect frame = content_->frame();
    content_->layer()->removeAllAnimationsInTree();
    content_->removeFromSuperview();
    // The gallery's own bars end with the footer; anything above it was put there by a page.
    const auto left = window_->subviews();
    // Subviews are ordered back to front. The flag is raised after the footer itself has been
    // passed, so the footer stays and the views above it go.
    bool abovePage = false;
    for (const auto& view : left) {
        if (abovePage) {
            view->layer()->removeAllAnimationsInTree();
            view->removeFromSuperview();
        }
        if (view == footer_) abovePage = true;
    }
    content_ = std::make_shared<UIView>(frame);
    content_->setClipsToBounds(true);
    content_->setBackgroundColor(rgb(246, 247, 250));
    // Inserted below the header instead of added on top, so the bars stay over the page and the
    // footer remains the last of the gallery's own views.
    window_->insertSubview_belowSubview(content_, header_.get());
    title_->setText(p.title);

    std::vector<Value> names;
    for (const auto& s : p.states) names.emplace_back(s.name);
    states_ = std::make_shared<UISegmentedControl>(names);
    // Each state gets 90 points, capped at the window's width less 24: in a 320-point window three
    // states take 270, and four take 296 instead of 360.
    states_->setFrame(CGRectMake(0, 0, std::min<CGFloat>(window_->bounds().size.width - 24, 90.0 * names.size()), 30));
    theme_->stylizeSegmentedControl(states_.get());
    states_->setSelectedSegmentIndex(static_cast<long>(state_));
    states_->addAction_forControlEvents(
        [this](UIControl& control, UIEvent*) {
            // Read here and passed on by value, because show() puts a new control in place of this
            // one.
            const long index = static_cast<UISegmentedControl&>(control).selectedSegmentIndex();
            // Rebuild after the control's own event handling has finished.
            CAMediaClock::scheduleAfter(0, [this, index] { show(page_, static_cast<size_t>(index)); });
        },
        UIControlEventValueChanged);
    footer_->setTitleView(states_);

    context_ = std::make_unique<GalleryPageContext>();
    context_->content = content_.get();
    context_->window = window_;
    context_->theme = theme_;
    context_->tablet = isPad();
    // Pending layout is done before the builder runs, so it starts from settled frames.
    window_->layoutIfNeeded();
    p.states[state_].build(*context_);
}

// An empty `state` takes the page's first one. When nothing matches, the page on show is left as
// it was.
bool UIKitGallery::show(const std::string& page, const std::string& state) {
    const auto& pages = galleryPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].name != page) continue;
        for (size_t j = 0; j < pages[i].states.size(); ++j)
            if (state.empty() || pages[i].states[j].name == state) {
                show(i, j);
                return true;
            }
    }
    return false;
}

bool UIKitGallery::writeSnapshots(HeadlessHost& host, const std::string& directory, const std::string& device,
                             std::string* error, const std::string& onlyPage) {
    const auto& pages = galleryPages();
    // Checked up front, as the loop would otherwise skip every page and report success with
    // nothing written.
    if (!onlyPage.empty() && !hasPage(onlyPage)) {
        if (error) *error = "no page named \"" + onlyPage + "\"";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    for (size_t i = 0; i < pages.size(); ++i)
        for (size_t j = 0; j < pages[i].states.size(); ++j) {
            if (!onlyPage.empty() && pages[i].name != onlyPage) continue;
            show(i, j);
            const GalleryState& state = pages[i].states[j];
            // A captureAfter of 0 or more is a fixed wait, for a picture at a set moment; a
            // negative one waits until the host settles.
            if (state.captureAfter >= 0)
                host.wait(state.captureAfter);
            else if (!host.settle(error))
                return false;
            // Named as the tour names its pictures (device, the showing controller, its state), so a
            // gallery page and the tour's visit of it are one file name.
            const std::string path = directory + "/" + device + "-UIKitGallery-" + pages[i].name + "-" + state.name + ".png";
            if (!host.snapshot(path, error)) return false;
        }
    // Leave nothing running for whatever comes next.
    content_->layer()->removeAllAnimationsInTree();
    // content_ is taken out of the window but not released, because a later show() still reads its
    // frame.
    content_->removeFromSuperview();
    context_.reset();
    return true;
}

// Matches names as show() does, with an empty `state` accepting the page alone, but leaves what is
// showing untouched.
bool UIKitGallery::hasPage(const std::string& page, const std::string& state) {
    const auto& pages = galleryPages();
    return std::any_of(pages.begin(), pages.end(), [&](const GalleryPage& p) {
        return p.name == page && (state.empty() || std::any_of(p.states.begin(), p.states.end(),
                                                                [&](const GalleryState& s) { return s.name == state; }));
    });
}
