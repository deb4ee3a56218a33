#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSString.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UIScrollView.h"

class TextLayout;
class UITextView;

inline constexpr const char* UITextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* UITextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

// A place in a text: an offset in UTF-16 units from its start.
struct UITextPosition {
    size_t offset = 0;
    bool operator==(const UITextPosition&) const = default;
};
struct UITextRange {
    UITextPosition start, end;
    bool isEmpty() const { return start.offset == end.offset; }
};

// The region a text view lays its text out in. The bounding box of each exclusion path (container
// coordinates) takes its width out of the lines beside it, from the nearer side.
class NSTextContainer : public NSObject {
public:
    // 0 on an axis: no limit.
    CGSize size() const { return size_; }
    void setSize(CGSize s) { size_ = s; }
    CGFloat lineFragmentPadding() const { return lineFragmentPadding_; }
    void setLineFragmentPadding(CGFloat p) { lineFragmentPadding_ = p; }
    int maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(int n) { maximumNumberOfLines_ = n; }
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode m) { lineBreakMode_ = m; }
    const std::vector<std::shared_ptr<UIBezierPath>>& exclusionPaths() const { return exclusionPaths_; }
    void setExclusionPaths(std::vector<std::shared_ptr<UIBezierPath>> paths) { exclusionPaths_ = std::move(paths); }
    bool widthTracksTextView() const { return widthTracksTextView_; }
    void setWidthTracksTextView(bool t) { widthTracksTextView_ = t; }

private:
    CGSize size_{};
    CGFloat lineFragmentPadding_ = 5;
    int maximumNumberOfLines_ = 0;
    NSLineBreakMode lineBreakMode_ = NSLineBreakByWordWrapping;
    std::vector<std::shared_ptr<UIBezierPath>> exclusionPaths_;
    bool widthTracksTextView_ = true;
};

// Every method has the platform's default answer. Ranges count UTF-16 units.
class UITextViewDelegate : public UIScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(UITextView*) { return true; }
    virtual void textViewDidBeginEditing(UITextView*) {}
    virtual bool textViewShouldEndEditing(UITextView*) { return true; }
    virtual void textViewDidEndEditing(UITextView*) {}
    virtual bool textView_shouldChangeTextInRange_replacementText(UITextView*, NSRange, const std::string&) { return true; }
    virtual void textViewDidChange(UITextView*) {}
    virtual void textViewDidChangeSelection(UITextView*) {}
};

enum NSWritingDirection : int64_t {
    NSWritingDirectionNatural = -1,
    NSWritingDirectionLeftToRight = 0,
    NSWritingDirectionRightToLeft = 1,
};
// What a text view would turn into links (stored; nothing is detected here: links come only from
// the text's own link attributes).
using UIDataDetectorTypes = unsigned;
inline constexpr UIDataDetectorTypes UIDataDetectorTypePhoneNumber = 1 << 0;
inline constexpr UIDataDetectorTypes UIDataDetectorTypeLink = 1 << 1;
inline constexpr UIDataDetectorTypes UIDataDetectorTypeAddress = 1 << 2;

enum UITextStorageDirection : int64_t { UITextStorageDirectionForward = 0, UITextStorageDirectionBackward = 1 };

// Scrolling multi-line text, editable or not. The text is laid out inside textContainerInset
// (default 8 points above and below) with lineFragmentPadding (default 5) on either side, wrapped
// to the width; the content size is the laid-out text's height plus the insets. When editable, a
// tap or becomeFirstResponder begins editing and the simulated keyboard types at the caret
// ("\n" is a new line), each change asked of the delegate first. While editing, a selection shows
// as a text field's does (a band of the tint colour behind its text, line by line) and the caret
// when it is empty; a click places the caret (the first one, that began editing, too), a drag or a
// shift-click selects from it (a drag selects rather than scrolls; the wheel scrolls), the caret
// keys move it by character and by line (with Shift they extend the selection) and Delete removes
// what follows it.
class UITextView : public UIScrollView, public UIKeyInput {
public:
    UITextView() : UITextView(CGRectZero) {}
    explicit UITextView(CGRect frame, std::shared_ptr<NSTextContainer> container = nullptr);
    ~UITextView() override;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    std::shared_ptr<NSAttributedString> attributedText() const;
    void setAttributedText(const std::shared_ptr<NSAttributedString>& text);
    const UIFontRef& font() const { return font_; }
    void setFont(UIFontRef font);
    const UIColorRef& textColor() const { return textColor_; }
    void setTextColor(UIColorRef color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool e);
    UIDataDetectorTypes dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(UIDataDetectorTypes types) { dataDetectorTypes_ = types; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    UIEdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(UIEdgeInsets inset);
    // Changes to the container take effect at the next layout (setNeedsLayout) or text change.
    const std::shared_ptr<NSTextContainer>& textContainer() const { return container_; }
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType t) { keyboardType_ = t; }
    UIReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType t) { returnKeyType_ = t; }
    UIKeyboardAppearance keyboardAppearance() const { return keyboardAppearance_; }
    void setKeyboardAppearance(UIKeyboardAppearance a) { keyboardAppearance_ = a; }

    // Held weakly; also the scroll view's delegate.
    void setDelegate(const std::shared_ptr<UITextViewDelegate>& d);
    std::shared_ptr<UITextViewDelegate> delegate() const { return textDelegate_.lock(); }
    bool isEditing() const { return editing_; }
    NSRange selectedRange() const { return selection_.range(); }
    void setSelectedRange(NSRange range);

    // Text positions, for geometry questions.
    UITextPosition beginningOfDocument() const { return {0}; }
    UITextPosition endOfDocument() const;
    // Nothing when the result would fall outside the text.
    std::optional<UITextPosition> positionFromPosition_offset(UITextPosition position, long offset) const;
    UITextRange textRangeFromPosition_toPosition(UITextPosition from, UITextPosition to) const;
    long offsetFromPosition_toPosition(UITextPosition from, UITextPosition to) const;
    // In the view's (content) coordinates.
    CGRect caretRectForPosition(UITextPosition position) const;
    CGRect firstRectForRange(UITextRange range) const;
    // Where the text's top left is drawn, in content coordinates.
    CGPoint textOrigin() const;
    // The base writing direction of the text at a position (looking forward or backward): the view's
    // own, natural unless set; a natural text's lines follow its alignment.
    NSWritingDirection baseWritingDirectionForPosition_inDirection(UITextPosition position,
                                                                   UITextStorageDirection direction) const;
    void setBaseWritingDirection(NSWritingDirection direction) { writingDirection_ = direction; }

    // UIKeyInput
    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // While editing.
    bool selectAll() override;
    std::optional<std::string> selectedText() const override;
    bool pasteText(const std::string& text) override;
    // While editing.
    bool moveCaret(UITextCaretMove move, bool extending) override;
    bool deleteForward() override;

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Leaving the window ends editing whatever the delegate says.
    void willMoveToWindow(UIWindow* window) override;

    CGSize sizeThatFits(CGSize size) const override;
    // Whether the whole text shows at that width of the view within the container's line limit,
    // height and exclusion paths (nothing left out or truncated).
    bool showsAllTextAtWidth(CGFloat width) const;
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) override;
    // Read only, it is read as its text, like a label (static text); editable, its text is its value.
    std::string accessibilityLabel() const override;
    std::string accessibilityValue() const override;
    UIAccessibilityTraits accessibilityTraits() const override;

private:
    // What a layout depends on besides the text and its style.
    struct LayoutKey {
        CGFloat viewWidth;
        int maximumLines;
        NSLineBreakMode lineBreakMode;
        CGFloat padding;
        CGSize containerSize;
        bool tracksWidth;
        UIEdgeInsets inset;
        std::vector<CGRect> exclusions;
        bool operator==(const LayoutKey&) const = default;
    };
    LayoutKey keyFor(CGFloat viewWidth) const;
    // The layout at the bounds width, for drawing and positions.
    const TextLayout& layout() const;
    // A layout for a width of the view, from the few made last when one fits: measuring at a width
    // and then showing at it (a label sizing itself) lays the text out once.
    std::shared_ptr<const TextLayout> layoutFor(CGFloat viewWidth) const;
    // `sameText`: a layout of this text made before, whose work may be reused.
    std::unique_ptr<TextLayout> makeLayout(CGFloat viewWidth, const TextLayout* sameText = nullptr) const;
    std::shared_ptr<NSAttributedString> styledText() const;
    size_t byteIndex(size_t utf16) const;
    // The place in the text (UTF-16 units) nearest to a point in the view's (content) coordinates.
    size_t indexAtPoint(CGPoint point) const;
    // The selection changed: drawn again, the caret kept in view, the delegate told.
    void selectionMoved();
    void invalidate();
    // The text's bytes [begin, removedEnd) were replaced by [begin, insertedEnd), in the same style.
    void textEdited(size_t begin, size_t removedEnd, size_t insertedEnd);
    void updateContentSize();
    bool replace(NSRange range, const std::string& replacement);

    std::string text_;
    UIFontRef font_;
    UIColorRef textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    bool editable_ = true, selectable_ = true, editing_ = false, forcedEnd_ = false;
    UIDataDetectorTypes dataDetectorTypes_ = 0;
    UIEdgeInsets inset_{8, 0, 8, 0};
    std::shared_ptr<NSTextContainer> container_;
    UIKeyboardType keyboardType_ = UIKeyboardTypeDefault;
    UIReturnKeyType returnKeyType_ = UIReturnKeyDefault;
    UIKeyboardAppearance keyboardAppearance_ = UIKeyboardAppearanceDefault;
    TextSelection selection_;
    NSWritingDirection writingDirection_ = NSWritingDirectionNatural;
    std::weak_ptr<UITextViewDelegate> textDelegate_;
    mutable std::vector<std::pair<LayoutKey, std::shared_ptr<const TextLayout>>> recentLayouts_;  // newest first
    mutable std::shared_ptr<const TextLayout> layout_;  // the one layout() answered last
    mutable std::shared_ptr<NSAttributedString> styled_;  // the text with its style, until it changes
    mutable NSLineBreakMode styledLineBreakMode_ = NSLineBreakByWordWrapping;
};
