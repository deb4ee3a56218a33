#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIImage.h"

enum UIBarMetrics : int64_t {
    UIBarMetricsDefault = 0,
    UIBarMetricsCompact = 1,
    UIBarMetricsDefaultPrompt = 101,
    UIBarMetricsCompactPrompt = 102,
};

enum UIBarStyle : int64_t {
    UIBarStyleDefault = 0,
    UIBarStyleBlack = 1,
    UIBarStyleBlackOpaque = 1,
    UIBarStyleBlackTranslucent = 2,
};

enum UIBarPosition : int64_t {
    UIBarPositionAny = 0,
    UIBarPositionBottom = 1,
    UIBarPositionTop = 2,
    UIBarPositionTopAttached = 3,
};
using UIToolbarPosition = UIBarPosition;
inline constexpr UIToolbarPosition UIToolbarPositionAny = UIBarPositionAny;
inline constexpr UIToolbarPosition UIToolbarPositionBottom = UIBarPositionBottom;
inline constexpr UIToolbarPosition UIToolbarPositionTop = UIBarPositionTop;

// What bars show: a title, an image, a tag, per-state title text attributes. Bars that show an item
// watch it (addChangeObserver) and rebuild when it changes. Main thread only.
class UIBarItem : public NSObject {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const UIImageRef& image() const { return image_; }
    void setImage(UIImageRef image);
    const UIImageRef& landscapeImagePhone() const { return landscapeImagePhone_; }
    void setLandscapeImagePhone(UIImageRef image);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag) { tag_ = tag; }
    UIEdgeInsets imageInsets() const { return imageInsets_; }
    void setImageInsets(UIEdgeInsets insets);
    // Keys NSFontAttributeName, NSForegroundColorAttributeName (and a shadow colour/offset, stored).
    void setTitleTextAttributes_forState(NSAttributes attributes, UIControlState state);
    // The state's attributes, else the normal state's; empty when neither was set.
    NSAttributes titleTextAttributesForState(UIControlState state) const;

    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

    // Bars: `key` identifies the observer; the block runs after every visible change.
    void addChangeObserver(const void* key, std::function<void()> block);
    void removeChangeObserver(const void* key);

protected:
    void changed();

private:
    std::string title_;
    UIImageRef image_, landscapeImagePhone_;
    bool enabled_ = true;
    int64_t tag_ = 0;
    UIEdgeInsets imageInsets_{};
    std::map<UIControlState, NSAttributes> titleAttributes_;
    std::string accessibilityLabel_;
    std::vector<std::pair<const void*, std::function<void()>>> observers_;
};
