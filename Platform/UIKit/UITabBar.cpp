/*
 * Runs a row of tabs in which buttons_ holds one button per entry of items_, in the same order.
 * Setting the items replaces the list, watches the items, drops a selection that is gone and
 * builds new buttons; a change to an item, the selection or a tint merely refreshes the existing
 * buttons. A touch goes from the button's action to itemTapped, which either hands it to
 * tapHandler_ or selects the item and tells the delegate. Selecting in code does not reach the
 * delegate.
 */
#include "UIKit/UITabBar.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBarItemViews.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"

OBJC_REGISTER_CLASS(UITabBar, UIView);

namespace {
constexpr CGFloat kImageSide = 30;

// One tab: image over title, with the badge.
class TabBarButton : public UIControl {
public:
    // Builds the subviews once and leaves texts, images and text colours of the item to refresh,
    // so a button shows nothing of its item until that has run. The badge is added last so that it
    // lies over the image.
    explicit TabBarButton(UITabBarItemRef item) : item_(std::move(item)) {
        setOpaque(false);
        imageView_ = std::make_shared<UIImageView>();
        imageView_->setContentMode(UIViewContentModeCenter);
        addSubview(imageView_);
        label_ = std::make_shared<UILabel>();
        label_->setFont(UIFont::systemFontOfSize(10));
        label_->setTextAlignment(NSTextAlignmentCenter);
        addSubview(label_);
        badge_ = std::make_shared<UILabel>();
        badge_->setFont(UIFont::systemFontOfSize(13));
        badge_->setTextColor(UIColor::whiteColor());
        badge_->setTextAlignment(NSTextAlignmentCenter);
        badge_->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(1, 0.23, 0.19, 1));
        // Half the badge's height of 18, which makes the ends round; at the minimum width of 18
        // the badge is a circle.
        badge_->layer()->setCornerRadius(9);
        badge_->setClipsToBounds(true);
        addSubview(badge_);
        setIsAccessibilityElement(true);
    }

    const UITabBarItemRef& item() const { return item_; }

    void refresh(bool selected, const UIColorRef& selectedColor, const UIColorRef& unselectedColor) {
        selected_ = selected;
        const UIColorRef color = selected ? selectedColor : unselectedColor;
        UIImageRef image = selected ? item_->selectedImage() : item_->image();
        imageView_->setImage(image);
        imageView_->setTintColor(color);
        label_->setText(item_->title());
        label_->setTextColor(color);
        badge_->setText(item_->badgeValue());
        badge_->setHidden(item_->badgeValue().empty());
        setAccessibilityLabel(item_->title());
        setAccessibilityValue(item_->badgeValue());
        setAccessibilityTraits(UIAccessibilityTraitButton | (selected ? UIAccessibilityTraitSelected : 0));
        // The badge's width depends on its text, and a hidden badge gets no frame, so new values
        // need a new layout.
        setNeedsLayout();
    }

    void layoutSubviews() override {
        const CGSize size = bounds().size;
        const UIEdgeInsets insets = item_->imageInsets();
        // Insets shift the image without resizing it, and equal opposite insets cancel out. In a
        // button 80 wide, x is (80 - 30) / 2 = 25; a left inset of 4 makes it 29.
        imageView_->setFrame(CGRectMake((size.width - kImageSide) / 2 + insets.left - insets.right,
                                        3 + insets.top - insets.bottom, kImageSide, kImageSide));
        // At a height of 49 the title spans 34 to 47, just below the image's 3 to 33.
        label_->setFrame(CGRectMake(0, size.height - 15, size.width, 13));
        if (!badge_->isHidden()) {
            // Leaves 5 points on each side of the text but never goes below 18: text 20 wide gives
            // 30, text 6 wide gives 18.
            const CGFloat w = std::max<CGFloat>(18, badge_->sizeThatFits({100, 18}).width + 10);
            // Reads the image's frame, so the image must be placed first. The badge overlaps the
            // image's right edge by 9 points.
            badge_->setFrame(CGRectMake(imageView_->frame().origin.x + kImageSide - 9, 1, w, 18));
        }
    }

private:
    UITabBarItemRef item_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> label_, badge_;
    bool selected_ = false;
};
} // namespace

UITabBarAppearance& UITabBar::appearance() {
    // Made on first use and never freed, so it stays usable while other statics are destroyed at
    // exit.
    static auto* proxy = new UITabBarAppearance();
    return *proxy;
}

// Recorded settings are applied during construction, so setters the owner calls later override
// them.
UITabBar::UITabBar(CGRect frame) : UIBarView(frame, UIBarPositionBottom) { appearance().applyTo(*this); }

UITabBar::~UITabBar() = default;

// The animation flag is ignored. Null items are removed first, because the code below dereferences
// each item.
void UITabBar::setItems_animated(std::vector<UITabBarItemRef> items, bool) {
    std::erase(items, nullptr);
    items_ = std::move(items);
    watchItems(items_, [this] { refreshButtons(); });
    // Without this, selectedItem() would go on returning an item that the bar no longer has.
    if (selected_ && std::find(items_.begin(), items_.end(), selected_) == items_.end()) selected_ = nullptr;
    rebuild();
}

void UITabBar::setSelectedItem(UITabBarItemRef item) {
    if (item && std::find(items_.begin(), items_.end(), item) == items_.end()) item = nullptr;
    selected_ = std::move(item);
    refreshButtons();
}

void UITabBar::itemTapped(const UITabBarItemRef& item) {
    // The handler or delegate may release the last outside reference to the bar; this one keeps it
    // alive until the method returns.
    auto keep = sharedView();
    if (tapHandler_) {
        // Calls a copy, because the handler may lead to tapHandler_ being replaced or cleared,
        // which would destroy the function while it runs.
        auto handler = tapHandler_;
        handler(item);
        return;
    }
    // Selects first, so the delegate already finds the new item in selectedItem().
    setSelectedItem(item);
    if (auto d = delegate()) d->tabBar_didSelectItem(this, item.get());
}

UIView* UITabBar::viewForItem(const UITabBarItem* item) const {
    // The cast holds because rebuild alone fills buttons_, and with this type only. Items are
    // matched by address, not by title.
    for (const auto& b : buttons_)
        if (static_cast<TabBarButton*>(b.get())->item().get() == item) return b.get();
    return nullptr;
}

void UITabBar::rebuild() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (auto& item : items_) {
        auto button = std::make_shared<TabBarButton>(item);
        std::weak_ptr<UITabBarItem> weakItem = item;
        button->addAction_forControlEvents(
            [this, weakItem](UIControl&, UIEvent*) {
                // The locked reference keeps the item alive through the tap, even if the tap
                // replaces the bar's items.
                if (auto i = weakItem.lock()) itemTapped(i);
            },
            UIControlEventTouchUpInside);
        buttons_.push_back(button);
        addSubview(button);
    }
    refreshButtons();
}

void UITabBar::refreshButtons() {
    // The fallback is looked up at each refresh and not stored, which is why tintColorDidChange
    // has to refresh too.
    const UIColorRef selectedColor = selectedTint_ ? selectedTint_ : tintColor();
    const UIColorRef unselectedColor = unselectedTint_ ? unselectedTint_ : UIColor::colorWithWhite_alpha(0.57, 1);
    for (auto& b : buttons_) {
        auto* button = static_cast<TabBarButton*>(b.get());
        // With no selection selected_ is null and matches no button, since null items were
        // removed.
        button->refresh(button->item() == selected_, selectedColor, unselectedColor);
    }
    setNeedsLayout();
}

void UITabBar::tintColorDidChange() { refreshButtons(); }

void UITabBar::setSelectedImageTintColor(UIColorRef color) {
    selectedTint_ = std::move(color);
    refreshButtons();
}
void UITabBar::setUnselectedItemTintColor(UIColorRef color) {
    unselectedTint_ = std::move(color);
    refreshButtons();
}
void UITabBar::setBackgroundImage(UIImageRef image) {
    backgroundImage_ = std::move(image);
    setNeedsDisplay();
}
void UITabBar::setShadowImage(UIImageRef image) {
    shadowImage_ = std::move(image);
    setNeedsDisplay();
}

CGSize UITabBar::sizeThatFits(CGSize size) const { return {size.width > 0 ? size.width : bounds().size.width, kHeight}; }

void UITabBar::layoutSubviews() {
    // Tabs share the width equally and take the bar's height.
    std::vector<UIBarItemViews::Slot> slots;
    for (auto& button : buttons_) slots.push_back({.view = button.get(), .flexible = true});
    UIBarItemViews::layOutRow(slots, {.length = bounds().size.width, .fillHeight = true}, bounds().size.height);
}

void UITabBar::drawRect(CGRect) {
    drawBackground(backgroundImage_);
    // A shadow image replaces the hairline; it is drawn inside the bar from the top edge down,
    // across the full width at its own height.
    if (shadowImage_)
        shadowImage_->drawInRect(CGRectMake(0, 0, bounds().size.width, shadowImage_->size().height));
    else
        drawHairline(/*atBottom=*/false);
}
