/*
 * Checks a text view with a placeholder label that sits at the caret while the text is empty.
 * Typing and deleting go through the simulated keyboard, so hiding the label, switching scrolling
 * and resetting the offset are driven by real text changes. Other tests cover right to left text,
 * content insets and an outside delegate that must still be asked and told.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIKeyboard.h"
#include "Views/QVTextView.h"

namespace {

class Client : public UITextViewDelegate {
public:
    bool textViewShouldBeginEditing(UITextView*) override {
        // Counted before answering, so a refused attempt is counted too.
        ++asked;
        return allow;
    }
    void textViewDidChange(UITextView*) override { ++changes; }
    int asked = 0, changes = 0;
    bool allow = true;
};

struct TextViewFixture {
    TextViewFixture() {
        text->setFont(UIFont::systemFontOfSize(16));
        f.window->addSubview(text);
        text->setPlaceholder(std::make_shared<NSAttributedString>("Say something"));
        text->layoutIfNeeded();
    }
    // Members are built in the order declared and destroyed in reverse, so the window exists
    // before the text view and outlives this reference to it.
    ViewFixture f{{320, 240}};
    std::shared_ptr<QVTextView> text = std::make_shared<QVTextView>(CGRectMake(0, 0, 300, 200));
};

TEST(QVTextViewTest, PlaceholderFollowsTheCaretUntilTheUserTypes) {
    TextViewFixture t;
    auto& label = t.text->placeholderLabel();
    EXPECT_FALSE(label->isHidden());
    EXPECT_FALSE(t.text->isScrollEnabled()) << "no scrolling while empty";
    const CGRect caret = t.text->caretRectForPosition(t.text->beginningOfDocument());
    // The label starts 2 points after the caret and is rounded to whole points.
    EXPECT_EQ(label->frame().origin.x, std::round(caret.origin.x + 2));
    EXPECT_EQ(label->frame().origin.y, std::round(caret.origin.y));
    EXPECT_EQ(t.text->placeholder()->string(), "Say something");

    // Keyboard input goes to the first responder, so the steps below mean nothing if this fails.
    ASSERT_TRUE(t.text->becomeFirstResponder());
    UIKeyboard::typeText("a");
    EXPECT_TRUE(label->isHidden());
    EXPECT_TRUE(t.text->isScrollEnabled());
    t.text->setContentOffset({0, 30});
    UIKeyboard::deleteBackward();
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(t.text->contentOffset().y, -t.text->contentInset().top) << "back to the top";
    t.text->resignFirstResponder();

    // Turning the option off must bring scrolling back at once, though the text is still empty,
    // and setting empty text again must not stop it.
    t.text->setDisableScrollWhenEmpty(false);
    EXPECT_TRUE(t.text->isScrollEnabled());
    t.text->setText("");
    EXPECT_TRUE(t.text->isScrollEnabled());
}

TEST(QVTextViewTest, RightToLeftTextPutsThePlaceholderBeforeTheCaret) {
    TextViewFixture t;
    t.text->setBaseWritingDirection(NSWritingDirectionRightToLeft);
    t.text->setTextAlignment(NSTextAlignmentRight);
    t.text->setNeedsLayout();
    t.text->layoutIfNeeded();
    const CGRect caret = t.text->caretRectForPosition(t.text->beginningOfDocument());
    const CGRect label = t.text->placeholderLabel()->frame();
    EXPECT_EQ(label.origin.x, t.text->textContainerInset().left);
    // Here the label ends 2 points before the caret; the extra 1 allows for rounding.
    EXPECT_LE(CGRectGetMaxX(label), caret.origin.x - 2 + 1);
}

TEST(QVTextViewTest, ContentInsetKeepsTheContentInPlaceAndDelegatesAreForwarded) {
    TextViewFixture t;
    t.text->setText(std::string(400, 'x'));
    t.text->setContentOffset({0, 40});
    t.text->setContentInset({20, 0, 0, 0});
    // The top inset grew from 0 to 20, so the offset drops by as much: 40 - 20 = 20.
    EXPECT_EQ(t.text->contentOffset().y, 20);

    auto client = std::make_shared<Client>();
    t.text->setDelegate(client);
    client->allow = false;
    EXPECT_FALSE(t.text->becomeFirstResponder());
    EXPECT_EQ(client->asked, 1);
    client->allow = true;
    ASSERT_TRUE(t.text->becomeFirstResponder());
    UIKeyboard::typeText("y");
    EXPECT_EQ(client->changes, 1);
    t.text->resignFirstResponder();
}

}  // namespace
