#pragma once

#include <map>
#include <memory>
#include <string>

#include "UIKit/UIControl.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"

enum UIButtonType {
    UIButtonTypeCustom = 0,
    UIButtonTypeSystem = 1,
    UIButtonTypeDetailDisclosure = 2,
    UIButtonTypeInfoLight = 3,
    UIButtonTypeInfoDark = 4,
    UIButtonTypeContactAdd = 5,
    UIButtonTypeRoundedRect = UIButtonTypeSystem,
};

// A control with a title, an image and a background image per state. A state without its own value
// uses the normal state's. The image and title sit side by side inside the bounds less
// contentEdgeInsets, aligned by the content alignments; imageEdgeInsets and titleEdgeInsets then
// move each of them. System buttons colour their titles with the tint colour (dimmed while highlighted).
class UIButton : public UIControl {
public:
    UIButton() : UIButton(CGRectZero) {}
    explicit UIButton(CGRect frame);
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);
    UIButtonType buttonType() const { return type_; }

    void setTitle_forState(const std::string& title, UIControlState state);
    void setAttributedTitle_forState(std::shared_ptr<NSAttributedString> title, UIControlState state);
    void setTitleColor_forState(UIColorRef color, UIControlState state);
    void setTitleShadowColor_forState(UIColorRef color, UIControlState state);
    void setImage_forState(UIImageRef image, UIControlState state);
    void setBackgroundImage_forState(UIImageRef image, UIControlState state);
    std::string titleForState(UIControlState state) const;
    std::shared_ptr<NSAttributedString> attributedTitleForState(UIControlState state) const;
    UIColorRef titleColorForState(UIControlState state) const;
    UIImageRef imageForState(UIControlState state) const;
    UIImageRef backgroundImageForState(UIControlState state) const;
    std::string currentTitle() const { return titleForState(state()); }
    UIColorRef currentTitleColor() const { return titleColorForState(state()); }
    UIImageRef currentImage() const { return imageForState(state()); }
    UIImageRef currentBackgroundImage() const { return backgroundImageForState(state()); }

    // Made on first use; their text, colour and image follow the state.
    const std::shared_ptr<UILabel>& titleLabel();
    const std::shared_ptr<UIImageView>& imageView();

    UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(UIEdgeInsets i) { contentInsets_ = i, setNeedsLayout(); }
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets i) { titleInsets_ = i, setNeedsLayout(); }
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(UIEdgeInsets i) { imageInsets_ = i, setNeedsLayout(); }
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; }
    bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
    void setShowsTouchWhenHighlighted(bool s) { showsTouchWhenHighlighted_ = s; }

    // Where the background image and the content go; subclasses may place them otherwise.
    virtual CGRect backgroundRectForBounds(CGRect bounds) const { return bounds; }
    virtual CGRect contentRectForBounds(CGRect bounds) const { return UIEdgeInsetsInsetRect(bounds, contentInsets_); }
    virtual CGRect titleRectForContentRect(CGRect content) const;
    virtual CGRect imageRectForContentRect(CGRect content) const;

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override { return sizeThatFits(CGSizeZero); }
    void layoutSubviews() override;
    void tintColorDidChange() override;
    std::string accessibilityLabel() const override;

protected:
    void stateDidChange() override;
    // What buttonWithType does to a new button: subclasses made by type (buttonWithType's forms on
    // them) call it on their own instances.
    void configureAsType(UIButtonType type);

private:
    template <class T>
    T lookup(const std::map<UIControlState, T>& table, UIControlState state) const {
        auto it = table.find(state);
        if (it != table.end() && it->second) return it->second;
        if (state & UIControlStateHighlighted && state & UIControlStateSelected) {
            it = table.find(UIControlStateSelected);
            if (it != table.end() && it->second) return it->second;
        }
        it = table.find(UIControlStateNormal);
        return it != table.end() ? it->second : T{};
    }
    CGSize titleSize() const;
    CGSize imageSize() const;
    // The title and image rectangles before their own insets.
    void placeContent(CGRect content, CGRect* titleRect, CGRect* imageRect) const;
    void refresh();

    UIButtonType type_ = UIButtonTypeCustom;
    std::map<UIControlState, std::string> titles_;
    std::map<UIControlState, std::shared_ptr<NSAttributedString>> attributedTitles_;
    std::map<UIControlState, UIColorRef> titleColors_, titleShadowColors_;
    std::map<UIControlState, UIImageRef> images_, backgrounds_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_, backgroundView_;
    UIEdgeInsets contentInsets_{}, titleInsets_{}, imageInsets_{};
    bool adjustsImageWhenHighlighted_ = true, showsTouchWhenHighlighted_ = false;
};
