#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSIndexSet.h"
#include "Foundation/Value.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"

// Keys (by address) of what each segment button carries: the state at its last font update and the
// fonts for the normal, highlighted, disabled and selected states.
extern const char kQVSegmentedControlButtonLastState;
extern const char kQVSegmentedControlButtonNormalFont;
extern const char kQVSegmentedControlButtonHighlightedFont;
extern const char kQVSegmentedControlButtonDisabledFont;
extern const char kQVSegmentedControlButtonSelectedFont;

// A segmented control made of one button per segment: several segments selected at once or none,
// per-segment fonts for each state and tags, a background sliced across the segments, dividers, and
// a momentary mode. After every tap the control sends its value-changed actions, then its
// touch-up-inside actions, itself, whichever event of the buttons triggered the tap.
class QVSegmentedControl : public UIControl {
public:
    // Not found (segmentIndexForSegmentWithTag, selectedSegmentIndex with nothing selected).
    static constexpr int64_t kNotFound = 2147483647;

    // Items are strings (titles) or UIImage objects (images); anything else makes no segment. The
    // segments report a tap on `events`.
    QVSegmentedControl(std::vector<Value> items, UIControlEvents events);
    explicit QVSegmentedControl(std::vector<Value> items = {}) : QVSegmentedControl(std::move(items), UIControlEventTouchDown) {}
    ~QVSegmentedControl() override;

    static CGFloat defaultHeightForStyle(int32_t style);
    // The class each segment's button is made of.
    virtual const ObjCClass* buttonClass() const;

    unsigned numberOfSegments() const { return static_cast<unsigned>(buttons_.size()); }
    const std::vector<std::shared_ptr<UIButton>>& segmentButtons() const { return buttons_; }

    // --- Segments (indexes at or past the count are ignored; getters answer nothing) ---
    void insertSegmentWithTitle_atIndex_animated(const std::string& title, unsigned index, bool animated);
    void insertSegmentWithImage_atIndex_animated(const UIImageRef& image, unsigned index, bool animated);
    void removeSegmentAtIndex_animated(unsigned index, bool animated);
    // Also empties the selection.
    void removeAllSegments();
    void setTitle_forSegmentAtIndex(const std::string& title, unsigned index);
    std::string titleForSegmentAtIndex(unsigned index);
    void setImage_forSegmentAtIndex(const UIImageRef& image, unsigned index);
    UIImageRef imageForSegmentAtIndex(unsigned index) const;
    void setImage_forState_forSegmentAtIndex(const UIImageRef& image, UIControlState state, unsigned index);
    void setTitleColor_forState_forSegmentAtIndex(const UIColorRef& color, UIControlState state, unsigned index);
    void setTitleShadowColor_forState_forSegmentAtIndex(const UIColorRef& color, UIControlState state, unsigned index);
    std::shared_ptr<UILabel> titleLabelForSegmentAtIndex(unsigned index);
    void setAccessibilityLabel_forSegmentAtIndex(const std::string& label, unsigned index);
    void setTag_forSegmentAtIndex(int tag, unsigned index);
    int tagForSegmentAtIndex(unsigned index) const;
    void setEnabled_forSegmentAtIndex(bool enabled, unsigned index);
    bool isEnabledForSegmentAtIndex(unsigned index) const;
    // The first segment with the tag, else kNotFound.
    int64_t segmentIndexForSegmentWithTag(int tag) const;
    void setTitleFont_forSegmentAtIndex(const UIFontRef& font, unsigned index);
    // The font for highlighted (1), disabled (2) or selected (4); any other state value sets the
    // normal font.
    void setTitleFont_forState_forSegmentAtIndex(const UIFontRef& font, UIControlState state, unsigned index);
    void setWidth_forSegmentAtIndex(CGFloat width, unsigned index);
    CGFloat widthForSegmentAtIndex(unsigned index) const;
    // The segment's content inset: the height from the top, the width from the left.
    void setContentOffset_forSegmentAtIndex(CGSize offset, unsigned index);
    CGSize contentOffsetForSegmentAtIndex(unsigned index) const;

    // --- Selection ---
    // The selected segments, in order (a copy: the set is a value).
    const NSIndexSet& selectedSegmentIndices() const { return selected_; }
    // Indexes past the last segment are kept but select no button.
    void setSelectedSegmentIndices(const NSIndexSet& indices);
    // -1 while multiple selection is allowed; kNotFound with nothing selected.
    int64_t selectedSegmentIndex() const;
    // Exactly that segment; -1 selects nothing.
    void setSelectedSegmentIndex(int64_t index);
    int64_t lastPressedSegmentIndex() const { return lastPressedSegmentIndex_; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows);
    bool allowsEmptySelection() const { return allowsEmptySelection_; }
    void setAllowsEmptySelection(bool allows);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool momentary) { momentary_ = momentary; }
    // A segment button's action.
    void tappedSegment(UIButton* button);

    // --- Appearance ---
    // Normal (0) and selected (4) only; an image without caps is made stretchable about its middle.
    void setBackgroundImage_forState(UIImageRef image, UIControlState state);
    const UIImageRef& dividerImage() const { return dividerImage_; }
    void setDividerImage(UIImageRef image);
    void setAdjustsImageWhenHighlighted(bool adjusts);
    const UIColorRef& textSelectedColor() const { return textSelectedColor_; }
    void setTextSelectedColor(UIColorRef color) { textSelectedColor_ = std::move(color); }
    const UIColorRef& textNormalColor() const { return textNormalColor_; }
    void setTextNormalColor(UIColorRef color) { textNormalColor_ = std::move(color); }
    int32_t segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(int32_t style);
    // Stored only.
    const UIColorRef& tintColorValue() const { return tint_; }
    void setTintColorValue(UIColorRef color) { tint_ = std::move(color); }
    const UIFontRef& startingFont() const { return startingFont_; }
    void setStartingFont(UIFontRef font) { startingFont_ = std::move(font); }

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object, const Value& change,
                                                        void* context) override;

    // Places each segment from the second one point right of the one before, keeping sizes.
    void align();
    void updateAppearance();
    void updateFontForButton_forced(UIButton& button, bool forced);

private:
    std::shared_ptr<UIButton> makeButton();
    UIButton* buttonAt(unsigned index) const { return index < buttons_.size() ? buttons_[index].get() : nullptr; }
    UIImageRef renderedBackground(const UIImageRef& image) const;

    std::vector<Value> items_;
    std::vector<std::shared_ptr<UIButton>> buttons_;
    UIImageRef backgroundImage_, backgroundImageSelected_, dividerImage_;
    UIColorRef textSelectedColor_, textNormalColor_;
    NSIndexSet selected_;
    int64_t lastPressedSegmentIndex_ = -1;
    bool allowsMultipleSelection_ = false, allowsEmptySelection_ = false;
    UIControlEvents controlEvents_ = UIControlEventTouchDown;
    int32_t style_ = 0;
    bool momentary_ = false;
    UIColorRef tint_;
    UIFontRef startingFont_;
};
