#pragma once

#include <string>

#include "UIKit/NSAttributedString.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIView.h"

// The "Now Playing" text of the now-playing button, right-aligned in the tint colour (faint while
// highlighted). Its size comes from the strings table ("NOW_PLAYING_FONT_SIZE", 12 when it has
// none, held to 8 to 24 points); text that does not fit is set once more in bold one point smaller.
class QVNowPlayingContentLabel : public UIView {
public:
    static constexpr CGFloat kDefaultFontSize = 12;
    static constexpr CGFloat kMinimumFontSize = 8, kMaximumFontSize = 24;

    explicit QVNowPlayingContentLabel(CGRect frame = CGRectZero);

    const std::string& fullString() const { return fullString_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    NSAttributes stringAttributes() const;
    // The font the last layout chose.
    const std::shared_ptr<UIFont>& font() const { return font_; }
    // The table's size, clamped; the default when the table has no number for it.
    static CGFloat fontSizeFromStrings();

    void tintColorDidChange() override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    void update();
    bool fits(const std::shared_ptr<UIFont>& font) const;

    std::string fullString_;
    NSAttributes attributes_;
    std::shared_ptr<UIFont> font_;
    bool highlighted_ = false;
};
