#pragma once

#include <memory>
#include <string>

#include "UIKit/UIBarItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UITextField.h"

class UISearchBar;

enum UISearchBarStyle : int64_t { UISearchBarStyleDefault = 0, UISearchBarStyleProminent = 1, UISearchBarStyleMinimal = 2 };

// Every method has the platform's default answer. Ranges count UTF-16 units of the bar's text.
class UISearchBarDelegate {
public:
    virtual ~UISearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(UISearchBar*) { return true; }
    virtual void searchBarTextDidBeginEditing(UISearchBar*) {}
    virtual bool searchBarShouldEndEditing(UISearchBar*) { return true; }
    virtual void searchBarTextDidEndEditing(UISearchBar*) {}
    virtual bool searchBar_shouldChangeTextInRange_replacementText(UISearchBar*, NSRange, const std::string&) { return true; }
    // Each change the user makes (typing, deleting, the clear button); not changes made with setText.
    virtual void searchBar_textDidChange(UISearchBar*, const std::string&) {}
    // The keyboard's search (return) key.
    virtual void searchBarSearchButtonClicked(UISearchBar*) {}
    virtual void searchBarCancelButtonClicked(UISearchBar*) {}
};

// A search field on a bar, with an optional Cancel button on its right. The field is a text field
// (searchField) with a clear button while it has text; the bar is first responder while its field
// is. The bar is 44 points high when sized to fit; the field is 28 high, 8 points in from the sides.
class UISearchBar : public UIView {
public:
    UISearchBar() : UISearchBar(CGRectZero) {}
    explicit UISearchBar(CGRect frame);
    ~UISearchBar() override;

    const std::string& text() const;
    void setText(std::string text);
    const std::string& placeholder() const;
    void setPlaceholder(std::string placeholder);
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows) { setShowsCancelButton_animated(shows, false); }
    void setShowsCancelButton_animated(bool shows, bool animated);
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle style);
    UISearchBarStyle searchBarStyle() const { return searchBarStyle_; }
    void setSearchBarStyle(UISearchBarStyle style);
    const UIColorRef& barTintColor() const { return barTint_; }
    void setBarTintColor(UIColorRef color);
    // Replaces the field's rounded border with the image (resizable images stretch).
    void setSearchFieldBackgroundImage_forState(UIImageRef image, UIControlState state);
    UIImageRef searchFieldBackgroundImageForState(UIControlState state) const;
    // Moves the text (and placeholder) inside the field.
    UIOffset searchTextPositionAdjustment() const { return textAdjustment_; }
    void setSearchTextPositionAdjustment(UIOffset offset);
    UIKeyboardType keyboardType() const { return field_->keyboardType(); }
    void setKeyboardType(UIKeyboardType t) { field_->setKeyboardType(t); }
    UIReturnKeyType returnKeyType() const { return field_->returnKeyType(); }
    void setReturnKeyType(UIReturnKeyType t) { field_->setReturnKeyType(t); }
    UIKeyboardAppearance keyboardAppearance() const { return field_->keyboardAppearance(); }
    void setKeyboardAppearance(UIKeyboardAppearance a) { field_->setKeyboardAppearance(a); }

    // Held weakly.
    void setDelegate(const std::shared_ptr<UISearchBarDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }

    // The field the user types into, and the Cancel button (in the bar only while shown).
    const std::shared_ptr<UITextField>& searchField() const { return field_; }
    const std::shared_ptr<UIButton>& cancelButton() const { return cancelButton_; }

    bool canBecomeFirstResponder() const override { return field_->canBecomeFirstResponder(); }
    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }
    bool isFirstResponder() const override { return field_->isFirstResponder(); }

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

private:
    class FieldDelegate;
    std::shared_ptr<UITextField> field_;
    std::shared_ptr<UIButton> cancelButton_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    std::weak_ptr<UISearchBarDelegate> delegate_;
    bool showsCancel_ = false;
    UIBarStyle barStyle_ = UIBarStyleDefault;
    UISearchBarStyle searchBarStyle_ = UISearchBarStyleDefault;
    UIColorRef barTint_;
    UIImageRef fieldBackground_;
    UIOffset textAdjustment_{};
};
