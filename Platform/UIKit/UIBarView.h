#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UIKit/UIAppearance.h"
#include "UIKit/UIBarItem.h"
#include "UIKit/UIView.h"

// What the navigation bar, the toolbar and the tab bar share (not a platform interface): the bar
// style, translucency and tint colour and the background drawn from them, background images by
// position and metrics, the hairline on the edge facing the content, and watching the items shown.
class UIBarView : public UIView {
public:
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle style);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    const UIColorRef& barTintColor() const { return barTintColor_; }
    void setBarTintColor(UIColorRef color);

    // One pixel of the main screen, in points, and its colour.
    static CGFloat hairlineWidth();
    static UIColorRef hairlineColor();

protected:
    UIBarView(CGRect frame, UIBarPosition position);
    ~UIBarView() override;

    // After the bar style changed; the background is redrawn in any case.
    virtual void barStyleDidChange() {}

    // Where the bar stands; the bars that offer it make these public.
    UIBarPosition barPosition() const { return position_; }
    void setBarPosition(UIBarPosition position);
    void setBackgroundImage_forBarPosition_barMetrics(UIImageRef image, UIBarPosition position, UIBarMetrics metrics);
    // The image for exactly this position and metrics (nullptr when none was set).
    UIImageRef backgroundImageForBarPosition_barMetrics(UIBarPosition position, UIBarMetrics metrics) const;
    // The image to draw with these metrics: the bar's position first, then any position, then the
    // same with the default metrics; nullptr when none was set.
    UIImageRef backgroundImageToDraw(UIBarMetrics metrics) const;

    // `image` stretched over the bounds when there is one; else the bar tint colour, or near-white
    // (near-black for the black styles), 94 % opaque while translucent.
    void drawBackground(const UIImageRef& image) const;
    // A hairline along the bottom edge, or along the top edge.
    void drawHairline(bool atBottom) const;

    // Watches an item (a bar item, a navigation item): `onChange` runs after every visible change of
    // it. Watched items are held weakly, so an item dropped by its owner is never touched again.
    template <class Item>
    void watchItem(const std::shared_ptr<Item>& item, std::function<void()> onChange) {
        item->addChangeObserver(this, std::move(onChange));
        std::weak_ptr<Item> weak = item;
        unwatch_.push_back([weak, this] {
            if (auto watched = weak.lock()) watched->removeChangeObserver(this);
        });
    }
    // Watches these items, and no longer those watched before.
    template <class Item>
    void watchItems(const std::vector<std::shared_ptr<Item>>& items, const std::function<void()>& onChange) {
        unwatchItems();
        for (const auto& item : items) watchItem(item, onChange);
    }
    void unwatchItems();

private:

    UIBarStyle barStyle_ = UIBarStyleDefault;
    bool translucent_ = true;
    UIColorRef barTintColor_;
    UIBarPosition position_;
    std::map<std::pair<UIBarPosition, UIBarMetrics>, UIImageRef> backgrounds_;
    std::vector<std::function<void()>> unwatch_;
};

// The appearance setters every bar's proxy has.
template <class Bar>
class UIBarAppearanceRecorder : public UIAppearanceRecorder<Bar> {
public:
    void setBarStyle(UIBarStyle s) { this->record("barStyle", [s](Bar& b) { b.setBarStyle(s); }); }
    void setTranslucent(bool t) { this->record("translucent", [t](Bar& b) { b.setTranslucent(t); }); }
    void setBarTintColor(UIColorRef c) { this->record("barTintColor", [c](Bar& b) { b.setBarTintColor(c); }); }
    void setTintColor(UIColorRef c) { this->record("tintColor", [c](Bar& b) { b.setTintColor(c); }); }

protected:
    // For the bars with background images by position and metrics.
    void recordBackgroundImage(UIImageRef image, UIBarPosition position, UIBarMetrics metrics) {
        this->record("backgroundImage:" + std::to_string(position) + ":" + std::to_string(metrics),
                     [image, position, metrics](Bar& b) {
                         b.setBackgroundImage_forBarPosition_barMetrics(image, position, metrics);
                     });
    }
};
