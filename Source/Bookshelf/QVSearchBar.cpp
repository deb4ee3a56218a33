/*
 * Sets up a text field once in its constructor, then answers layout questions from the icon size
 * measured there. The text rectangle is the base: editing reuses it as it is and the placeholder
 * shifts it by 2 points, so a change to the inset moves all three.
 */
#include "Bookshelf/QVSearchBar.h"

#include <algorithm>

#include "Bookshelf/QVBookshelfArtwork.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIKeyboard.h"

QVSearchBar::QVSearchBar(CGRect frame) : UITextField(frame) {
    setBorderStyle(UITextBorderStyleNone);
    setReturnKeyType(UIReturnKeySearch);
    setClearButtonMode(UITextFieldViewModeWhileEditing);
    UIImageRef icon = QVBookshelfArtwork::searchIcon();
    auto iconView = std::make_shared<UIImageView>(icon);
    // Without an icon the size is zero, and textRectForBounds still insets the text by 10 points.
    magSize_ = icon ? icon->size() : CGSizeZero;
    setLeftView(iconView);
    setLeftViewMode(UITextFieldViewModeAlways);
    setFont(UIFont::systemFontOfSize(15));
    if (UIImageRef background = QVBookshelfArtwork::searchBackground()) {
        setBackground(background->stretchableImageWithLeftCapWidth_topCapHeight(
            15, static_cast<int>(background->size().height / 2)));
    }
    setAccessibilityLabel("Search");
}

CGRect QVSearchBar::leftViewRectForBounds(CGRect) const { return CGRectMake(7, 8, magSize_.width, magSize_.height); }

CGRect QVSearchBar::textRectForBounds(CGRect b) const {
    // A magnifier 14 points wide gives 14 + 15 - 5 = 24; the width shrinks by the same 24, so the
    // right edge stays put.
    const CGFloat inset = magSize_.width + 15 - 5;
    // Text starts 6 points down and keeps the bounds' full height: the line sits as the field's
    // own drawing places it, the same for the text, the placeholder and editing.
    return CGRectMake(b.origin.x + inset, b.origin.y + 6, b.size.width - inset, b.size.height);
}

CGRect QVSearchBar::editingRectForBounds(CGRect b) const { return textRectForBounds(b); }

CGRect QVSearchBar::placeholderRectForBounds(CGRect b) const {
    CGRect r = textRectForBounds(b);
    r.origin.x += 2;
    return r;
}
