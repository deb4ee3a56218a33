/*
 * Keeps a navigation bar's subviews in step with its stack of items. Changes to the stack, the
 * title attributes, the bar style or a watched item go through rebuild(), which makes the views
 * for the top item and asks for layout. layoutSubviews() then places them, and shortens the back
 * button's text where the title needs the room. A bar's owner can also extend its backdrop
 * upwards, through a strip that is found again by its type.
 */
#include "UIKit/UINavigationBar.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBarBackdrop.h"
#include "UIKit/UIBarItemViews.h"
#include "UIKit/UIFont.h"
#include "UIKit/_UIBackdropView.h"

OBJC_REGISTER_CLASS(UINavigationBar, UIView);

namespace {
// The gap between the bar's side edges and the first view of each row.
constexpr CGFloat kNavigationBarMargin = 8;
constexpr CGFloat kNavigationBarSpacing = 8;
} // namespace

namespace {
// The bar's backdrop under the status strip, above the bar's own bounds.
class StatusStripBackdrop : public _UIBackdropView {
public:
    // The strip is decoration, so it takes no touches. Its own type is what tells it apart from
    // the bar's other subviews.
    StatusStripBackdrop() : _UIBackdropView(CGRectZero, 0) { setUserInteractionEnabled(false); }
};
} // namespace

// Adds, resizes or removes the strip above the bar. No member points to it: it is searched for
// among the subviews on each call, so a bar has one at most. A height of zero or less removes it.
void UINavigationBarSetBackdropExtensionAbove(UINavigationBar& bar, CGFloat height) {
    height = std::max<CGFloat>(height, 0);
    std::shared_ptr<UIView> strip;
    for (const auto& subview : bar.subviews())
        if (dynamic_cast<StatusStripBackdrop*>(subview.get())) strip = subview;
    if (height <= 0) {
        if (strip) strip->removeFromSuperview();
        return;
    }
    if (!strip) {
        strip = std::make_shared<StatusStripBackdrop>();
        // Index 0 puts the strip behind the bar's other subviews.
        bar.insertSubview_atIndex(strip, 0);
    }
    // The strip sits at a negative y, outside the bar's bounds: a height of 20 gives y -20, and
    // its lower edge meets the bar's top at 0.
    const CGRect frame = CGRectMake(0, -height, bar.bounds().size.width, height);
    // The navigation controller calls this on every layout of its content. Stopping at an
    // unchanged frame avoids asking the bar for another layout each time.
    if (strip->frame() == frame) return;
    strip->setFrame(frame);
    bar.setNeedsLayout();
}

UINavigationBarAppearance& UINavigationBar::appearance() {
    // Made on first use and never deleted, so it is still there for bars made or destroyed late in
    // the process.
    static auto* proxy = new UINavigationBarAppearance();
    return *proxy;
}

UINavigationBar::UINavigationBar(CGRect frame) : UIBarView(frame, UIBarPositionTop) {
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    titleLabel_->setLineBreakMode(NSLineBreakByTruncatingTail);
    titleLabel_->setIsAccessibilityElement(true);
    titleLabel_->setAccessibilityTraits(UIAccessibilityTraitHeader);
    addSubview(titleLabel_);
    shadowView_ = std::make_shared<UIImageView>();
    shadowView_->setContentMode(UIViewContentModeScaleToFill);
    addSubview(shadowView_);
    // The label and the shadow view must exist before this: a recorded setter such as
    // setTitleTextAttributes() runs rebuild(), which uses both.
    appearance().applyTo(*this);
    rebuild();
}

UINavigationBar::~UINavigationBar() = default;

// ---- Items

void UINavigationBar::setItems_animated(std::vector<UINavigationItemRef> items, bool) {
    // With null entries gone, topItem() is null only when the stack is empty.
    std::erase(items, nullptr);
    items_ = std::move(items);
    rebuild();
}

void UINavigationBar::pushNavigationItem_animated(UINavigationItemRef item, bool) {
    if (!item) return;
    // The bar holds its delegate weakly. This strong reference keeps it alive from the "should"
    // question to the "did" call, which comes after rebuild() so that the delegate sees the new
    // stack.
    auto d = delegate();
    if (d && !d->navigationBar_shouldPushItem(this, item.get())) return;
    items_.push_back(item);
    rebuild();
    if (d) d->navigationBar_didPushItem(this, item.get());
}

UINavigationItemRef UINavigationBar::popNavigationItemAnimated(bool) {
    // Unlike the navigation controller's pop, this one may take the last item and leave the bar
    // empty.
    if (items_.empty()) return nullptr;
    auto item = items_.back();
    auto d = delegate();
    if (d && !d->navigationBar_shouldPopItem(this, item.get())) return nullptr;
    items_.pop_back();
    rebuild();
    if (d) d->navigationBar_didPopItem(this, item.get());
    return item;
}

void UINavigationBar::backButtonTapped() {
    // The handler may let go of the last other reference to the bar, so one is held until the tap
    // is done.
    auto keep = sharedView();
    if (backHandler_) {
        // Called through a copy, because backHandler_ can be cleared while it runs: the navigation
        // controller's destructor does so.
        auto handler = backHandler_;
        handler();
    } else {
        popNavigationItemAnimated(true);
    }
}

UIView* UINavigationBar::viewForItem(const UIBarButtonItem* item) const {
    for (const auto* group : {&leftViews_, &rightViews_})
        for (const auto& [i, v] : *group)
            if (i.get() == item) return v.get();
    return nullptr;
}

// ---- Look

void UINavigationBar::setTitleTextAttributes(NSAttributes attributes) {
    titleAttributes_ = std::move(attributes);
    rebuild();
}

void UINavigationBar::setShadowImage(UIImageRef image) {
    // No rebuild is needed: layoutSubviews() reads the image and sizes the shadow view from it.
    shadowImage_ = std::move(image);
    setNeedsLayout();
}

UIBarMetrics UINavigationBar::metrics() const {
    // A height of 32 is compact and 44 is default. A bar with no height yet counts as default too.
    return bounds().size.height > 0 && bounds().size.height < kHeight ? UIBarMetricsCompact : UIBarMetricsDefault;
}

// ---- Building the item views

void UINavigationBar::observeItems() {
    // Old watches go first, so items no longer on top stop causing rebuilds and the remaining ones
    // are not watched twice.
    unwatchItems();
    auto onChange = [this] { rebuild(); };
    if (auto top = topItem()) {
        watchItem(top, onChange);
        for (auto* group : {&top->leftBarButtonItems(), &top->rightBarButtonItems()})
            for (auto& button : *group) watchItem(button, onChange);
    }
    // The item below is watched as well because its title labels the back button. Deeper items
    // need no watch until a rebuild brings them up.
    if (auto back = backItem()) watchItem(back, onChange);
}

void UINavigationBar::rebuild() {
    observeItems();
    // Views that stay in the bar (custom views, the title view) are not taken out and put back: a text
    // field among them would lose the keyboard whenever another item changes.
    std::vector<std::shared_ptr<UIView>> previous;
    // The lists are emptied while their views stay in the bar. The views are noted in previous,
    // and the loop near the end removes those that no new entry uses.
    for (auto* group : {&leftViews_, &rightViews_}) {
        for (auto& [item, view] : *group)
            if (view && view->superview() == this) previous.push_back(view);
        group->clear();
    }
    if (titleView_ && titleView_->superview() == this) previous.push_back(titleView_);
    titleView_ = nullptr;
    // The back button, by contrast, is made anew on every rebuild.
    if (backButton_) backButton_->removeFromSuperview();
    backButton_ = nullptr;

    const bool dark = barStyle() != UIBarStyleDefault;
    auto top = topItem();
    if (top && top->titleView()) {
        titleView_ = top->titleView();
        if (titleView_->superview() != this) addSubview(titleView_);
        titleLabel_->setHidden(true);
    } else {
        titleLabel_->setHidden(!top);
        titleLabel_->setText(top ? top->title() : std::string());
        auto font = UIBarItemViews::attribute<UIFont>(titleAttributes_, NSFontAttributeName);
        titleLabel_->setFont(font ? font : UIFont::boldSystemFontOfSize(17));
        auto color = UIBarItemViews::attribute<UIColor>(titleAttributes_, NSForegroundColorAttributeName);
        titleLabel_->setTextColor(color ? color : dark ? UIColor::whiteColor() : UIColor::blackColor());
    }
    if (top) {
        const UIBarMetrics m = metrics();
        for (auto& item : top->leftBarButtonItems())
            if (auto v = UIBarItemViews::makeView(item, m)) leftViews_.emplace_back(item, v);
        for (auto& item : top->rightBarButtonItems())
            if (auto v = UIBarItemViews::makeView(item, m)) rightViews_.emplace_back(item, v);
        for (auto* group : {&leftViews_, &rightViews_})
            for (auto& [item, view] : *group)
                if (view->superview() != this) addSubview(view);
        auto back = backItem();
        // Left items take the back button's place unless the top item says they supplement it.
        // With a single item in the stack there is no back item, hence no button.
        if (back && !top->hidesBackButton() && (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton())) {
            // A back bar button item with an empty title leads to "Back", not to the title of the
            // item below.
            std::string title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
            if (title.empty()) title = "Back";
            backButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
            backButton_->setTitle_forState("\u2039 " + title, UIControlStateNormal);
            backButton_->titleLabel()->setFont(UIFont::systemFontOfSize(17));
            backButton_->setAccessibilityLabel(title);
            backButton_->addAction_forControlEvents([this](UIControl&, UIEvent*) { backButtonTapped(); },
                                                    UIControlEventTouchUpInside);
            addSubview(backButton_);
        }
    }
    for (const auto& view : previous) {
        // A view still used as the title view or by a button entry stays, even if it moved from
        // one role to another.
        bool stays = view == titleView_;
        for (auto* group : {&leftViews_, &rightViews_})
            for (auto& entry : *group) stays = stays || entry.second == view;
        if (!stays && view->superview() == this) view->removeFromSuperview();
    }
    // Views added above went in front of the shadow, so it is raised again.
    bringSubviewToFront(shadowView_.get());
    setNeedsLayout();
}

// ---- Layout and drawing

CGSize UINavigationBar::sizeThatFits(CGSize size) const { return {size.width > 0 ? size.width : bounds().size.width, kHeight}; }

// The right items are placed first, since their extent does not depend on the title. The back
// button and left items follow, and the title gets what remains between.
void UINavigationBar::layoutSubviews() {
    const CGSize size = bounds().size;
    const CGFloat h = size.height;
    // The back button and the left items run from the left edge, the right items from the right edge.
    std::vector<UIBarItemViews::Slot> trailing;
    for (auto& [item, view] : rightViews_) trailing.push_back({view.get(), UIBarItemViews::widthOf(*item, view.get(), h)});
    const CGFloat right =
        UIBarItemViews::layOutRow(trailing,
                                  {.start = size.width - kNavigationBarMargin,
                                   .spacing = kNavigationBarSpacing,
                                   .fromTheRight = true},
                                  h);
    UIView* title = titleView_ ? titleView_.get() : titleLabel_.get();
    CGSize ts = titleView_ ? titleView_->frame().size : titleLabel_->sizeThatFits({size.width, h});

    // The title goes before the back button's text: a long back title gives way to "Back", then to
    // the chevron alone, before the title is cut. (Its accessibility label keeps the whole title.)
    std::vector<std::string> backTitles;
    // Candidates run from longest to shortest: "‹ Settings", "‹ Back", "‹". A full title that is
    // already "Back" gives two.
    if (backButton_) {
        const auto back = backItem();
        std::string full = !back ? std::string() : back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
        if (full.empty()) full = "Back";
        backTitles.push_back("\u2039 " + full);
        if (full != "Back") backTitles.push_back("\u2039 Back");
        backTitles.push_back("\u2039");
    } else {
        // One empty entry makes the loop below run once, so the left items are laid out without a
        // back button too.
        backTitles.emplace_back();
    }
    CGFloat left = 0;
    for (size_t i = 0; i < backTitles.size(); ++i) {
        std::vector<UIBarItemViews::Slot> leading;
        if (backButton_) {
            backButton_->setTitle_forState(backTitles[i], UIControlStateNormal);
            backButton_->sizeToFit();
            leading.push_back({.view = backButton_.get(), .width = backButton_->frame().size.width});
        }
        for (auto& [item, view] : leftViews_) leading.push_back({view.get(), UIBarItemViews::widthOf(*item, view.get(), h)});
        left = UIBarItemViews::layOutRow(leading, {.start = kNavigationBarMargin, .spacing = kNavigationBarSpacing}, h);
        // Stops at the first text that leaves the title its full width. With right at 300 and a
        // title 100 wide, left may be at most 192. If none fits, the last and shortest one stays.
        if (ts.width <= right - left - kNavigationBarSpacing) break;
    }
    const CGFloat room = std::max<CGFloat>(right - left, 0);
    ts.width = std::min(ts.width, room);
    // The label takes the full height. A title view keeps its own height, cut to the bar's if
    // taller.
    if (!titleView_ || ts.height <= 0 || ts.height > h) ts.height = titleView_ ? std::min<CGFloat>(h, std::max<CGFloat>(ts.height, 0)) : h;
    CGFloat x = (size.width - ts.width) / 2;
    // The title is centred in the whole bar, then pushed aside by its neighbours. In a bar 320
    // wide, a title of 100 starts at 110, but with left at 130 and right at 312 it moves to 130.
    // The inner max keeps the upper limit from falling below the lower, which std::clamp requires.
    x = std::clamp(x, left, std::max(left, right - ts.width));
    title->setFrame(CGRectMake(x, (h - ts.height) / 2, ts.width, ts.height));

    // The band under the status strip follows the bar's look.
    for (const auto& subview : subviews())
        if (auto* strip = dynamic_cast<StatusStripBackdrop*>(subview.get())) {
            // An opaque bar or one with a background image does not show the strip.
            strip->setHidden(!isTranslucent() || backgroundImageToDraw(metrics()) != nullptr);
            CGRect f = strip->frame();
            f.size.width = size.width;
            strip->setFrame(f);
            strip->tintView()->setBackgroundColor(UIBarBackdropTint(barStyle(), barTintColor()));
        }

    // The shadow starts at y = h, just below the bar's bounds. Each branch also clears what the
    // other sets, so switching between image and hairline leaves nothing behind.
    if (shadowImage_) {
        shadowView_->setImage(shadowImage_);
        shadowView_->setBackgroundColor(nullptr);
        shadowView_->setFrame(CGRectMake(0, h, size.width, shadowImage_->size().height));
    } else {
        shadowView_->setImage(nullptr);
        shadowView_->setBackgroundColor(hairlineColor());
        shadowView_->setFrame(CGRectMake(0, h, size.width, hairlineWidth()));
    }
}

void UINavigationBar::drawRect(CGRect) { drawBackground(backgroundImageToDraw(metrics())); }
