#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Foundation/Value.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/UIBarItem.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIImage.h"

inline constexpr long UISegmentedControlNoSegment = -1;

enum UISegmentedControlSegment : int64_t {
    UISegmentedControlSegmentAny = 0,
    UISegmentedControlSegmentLeft = 1,
    UISegmentedControlSegmentCenter = 2,
    UISegmentedControlSegmentRight = 3,
    UISegmentedControlSegmentAlone = 4,
};
enum UISegmentedControlStyle : int64_t {
    UISegmentedControlStylePlain = 0,
    UISegmentedControlStyleBordered = 1,
    UISegmentedControlStyleBar = 2,
    UISegmentedControlStyleBezeled = 3,
};

// A row of segments, each a title or an image, at most one selected. A tap on an enabled segment
// selects it and sends ValueChanged when the selection changed; a momentary control sends
// ValueChanged for every tap, with the tapped segment selected only while its actions run. Segments
// share the width equally except those given a width of their own. Drawn in the tint colour (the
// selected segment filled) unless background and divider images are set.
class UISegmentedControl : public UIControl {
public:
    UISegmentedControl() : UISegmentedControl(std::vector<Value>{}) {}
    // Items are strings (titles) or UIImage objects; anything else is skipped.
    explicit UISegmentedControl(const std::vector<Value>& items);
    explicit UISegmentedControl(CGRect frame);

    long numberOfSegments() const { return static_cast<long>(segments_.size()); }
    void insertSegmentWithTitle_atIndex_animated(const std::string& title, long index, bool animated);
    void insertSegmentWithImage_atIndex_animated(UIImageRef image, long index, bool animated);
    void removeSegmentAtIndex_animated(long index, bool animated);
    void removeAllSegments();
    // Setting a title clears the segment's image and the other way round.
    void setTitle_forSegmentAtIndex(const std::string& title, long index);
    std::string titleForSegmentAtIndex(long index) const;
    void setImage_forSegmentAtIndex(UIImageRef image, long index);
    UIImageRef imageForSegmentAtIndex(long index) const;
    // 0: an equal share of what the fixed widths leave.
    void setWidth_forSegmentAtIndex(CGFloat width, long index);
    CGFloat widthForSegmentAtIndex(long index) const;
    void setContentOffset_forSegmentAtIndex(CGSize offset, long index);
    CGSize contentOffsetForSegmentAtIndex(long index) const;
    void setEnabled_forSegmentAtIndex(bool enabled, long index);
    bool isEnabledForSegmentAtIndex(long index) const;

    long selectedSegmentIndex() const { return selected_; }
    // Out of range selects nothing. Sends no event.
    void setSelectedSegmentIndex(long index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    UISegmentedControlStyle segmentedControlStyle() const { return style_; }
    void setSegmentedControlStyle(UISegmentedControlStyle s) { style_ = s; }
    bool apportionsSegmentWidthsByContent() const { return byContent_; }
    void setApportionsSegmentWidthsByContent(bool b);

    // Appearance per control state (Normal, Selected, Highlighted, Disabled) and bar metrics.
    void setTitleTextAttributes_forState(const NSAttributes& attributes, UIControlState state);
    NSAttributes titleTextAttributesForState(UIControlState state) const;
    void setBackgroundImage_forState_barMetrics(UIImageRef image, UIControlState state, UIBarMetrics metrics);
    UIImageRef backgroundImageForState_barMetrics(UIControlState state, UIBarMetrics metrics) const;
    void setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(UIImageRef image, UIControlState left,
                                                                          UIControlState right, UIBarMetrics metrics);
    UIImageRef dividerImageForLeftSegmentState_rightSegmentState_barMetrics(UIControlState left, UIControlState right,
                                                                            UIBarMetrics metrics) const;
    void setContentPositionAdjustment_forSegmentType_barMetrics(UIOffset adjustment, UISegmentedControlSegment type,
                                                                UIBarMetrics metrics);
    UIOffset contentPositionAdjustmentForSegmentType_barMetrics(UISegmentedControlSegment type,
                                                                UIBarMetrics metrics) const;

    // The segment's rectangle in the bounds.
    CGRect rectForSegmentAtIndex(long index) const;
    long segmentIndexAtPoint(CGPoint point) const;

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override { return sizeThatFits(CGSizeZero); }
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    // The screen reader reads the segments as buttons, one element each, in order: a segment speaks
    // its title (or its image's label) and is selected while it is the selected segment. The
    // elements last as long as their segments, so a reader's references to them stay good.
    std::vector<std::shared_ptr<NSObject>> accessibilityElements() const override;

protected:
    void stateDidChange() override { setNeedsDisplay(); }

private:
    struct Segment {
        std::string title;
        UIImageRef image;
        CGFloat width = 0;
        CGSize offset{};
        bool enabled = true;
    };
    bool valid(long index) const { return index >= 0 && index < numberOfSegments(); }
    void insert(Segment segment, long index);
    CGSize contentSize(const Segment& s) const;
    std::vector<CGFloat> segmentWidths() const;
    UIControlState segmentState(long index) const;
    void changed();

    std::vector<Segment> segments_;
    long selected_ = UISegmentedControlNoSegment;
    bool momentary_ = false, byContent_ = false;
    UISegmentedControlStyle style_ = UISegmentedControlStylePlain;
    std::map<UIControlState, NSAttributes> titleAttributes_;
    std::map<std::pair<UIControlState, UIBarMetrics>, UIImageRef> backgrounds_;
    std::map<std::tuple<UIControlState, UIControlState, UIBarMetrics>, UIImageRef> dividers_;
    std::map<std::pair<UISegmentedControlSegment, UIBarMetrics>, UIOffset> adjustments_;
    mutable std::vector<std::shared_ptr<NSObject>> segmentElements_;
};
