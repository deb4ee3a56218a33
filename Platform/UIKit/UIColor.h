/*
 * Wraps a CGColorRef in a shared object that can be handed around as a value. The static methods
 * hand out colours as shared pointers, and the one piece of state they carry is color_. Every
 * non-static method apart from the constructor is const, so a colour variant is a separate object
 * and one UIColor can be shared by several owners.
 */
#pragma once

#include <memory>
#include <string>

#include "CoreGraphics/CGColor.h"
#include "Foundation/NSObject.h"

// An immutable colour: gray with alpha (white colours) or RGB with alpha.
class UIColor : public NSObject {
public:
    // The colour must not be null, because alpha() dereferences it without a check. It is taken by
    // value and moved, so passing a temporary costs no extra copy.
    explicit UIColor(CGColorRef color) : color_(std::move(color)) {}

    static std::shared_ptr<UIColor> colorWithRed_green_blue_alpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static std::shared_ptr<UIColor> colorWithWhite_alpha(CGFloat white, CGFloat alpha);
    static std::shared_ptr<UIColor> colorWithHue_saturation_brightness_alpha(CGFloat hue, CGFloat saturation,
                                                                             CGFloat brightness, CGFloat alpha);
    static std::shared_ptr<UIColor> colorWithCGColor(const CGColorRef& color);

    static std::shared_ptr<UIColor> blackColor();
    static std::shared_ptr<UIColor> darkGrayColor();
    static std::shared_ptr<UIColor> lightGrayColor();
    static std::shared_ptr<UIColor> whiteColor();
    static std::shared_ptr<UIColor> grayColor();
    static std::shared_ptr<UIColor> redColor();
    static std::shared_ptr<UIColor> greenColor();
    static std::shared_ptr<UIColor> blueColor();
    static std::shared_ptr<UIColor> cyanColor();
    static std::shared_ptr<UIColor> yellowColor();
    static std::shared_ptr<UIColor> magentaColor();
    static std::shared_ptr<UIColor> orangeColor();
    static std::shared_ptr<UIColor> purpleColor();
    static std::shared_ptr<UIColor> brownColor();
    static std::shared_ptr<UIColor> clearColor();

    // The reference points into this object, so a caller that keeps the colour longer than the
    // UIColor must copy it.
    const CGColorRef& CGColor() const { return color_; }
    CGFloat alpha() const { return color_->alpha(); }
    std::shared_ptr<UIColor> colorWithAlphaComponent(CGFloat alpha) const;

    // False when the colour is not in a space that converts (the out values are then left alone).
    bool getRed_green_blue_alpha(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;
    bool getWhite_alpha(CGFloat* white, CGFloat* alpha) const;
    bool getHue_saturation_brightness_alpha(CGFloat* hue, CGFloat* saturation, CGFloat* brightness, CGFloat* alpha) const;

    // Sets the current context's fill and/or stroke colour.
    void set() const;
    void setFill() const;
    void setStroke() const;

    bool isEqual(const Value& other) const override;
    // Goes together with isEqual: colours that compare equal must hash equally, or hashed
    // containers would miss them.
    size_t hash() const override;
    std::string description() const override;

private:
    CGColorRef color_;
};
using UIColorRef = std::shared_ptr<UIColor>;
