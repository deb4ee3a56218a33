/*
 * Drives note popovers on a simulated 320 by 480 window: where they are placed, what hides them,
 * how the editor limits and saves a note, and what a screen reader finds. A test presents a
 * popover from a passage rectangle on page_, steps the media clock past the fade, then touches,
 * types or posts notifications and reads the result from the view and from PopoverRecorder. The
 * steps matter, since a popover that is still fading in ignores hide. Ignored touches and posted
 * announcements belong to the application, not to one popover, so tests check or empty them
 * explicitly.
 */
#include <gtest/gtest.h>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilityInitialize.h"
#include "Accessibility/UIView+QVAccessibilityExtensions.h"
#include "Annotations/AEMarginNotesController.h"
#include "Annotations/AENoteEditorController.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "Source/Annotations/AnnotationTestSupport.h"
#include "UIKit/Accessibility/UIAccessibility.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITouchSynthesizer.h"

using annotation_tests::AnnotationStoreTest;

namespace {

// Counts reports instead of setting flags, so a repeated report can be told from a single one;
// edits keeps the saved texts in order.
struct PopoverRecorder : AENoteEditorControllerDelegate {
    int shown = 0, hidden = 0;
    std::vector<std::string> edits;
    void didShowAnnotationEditor(AEAnnotationPopoverViewController*) override { ++shown; }
    void didHideAnnotationEditor(AEAnnotationPopoverViewController*) override { ++hidden; }
    void editorController_editedAnnotation_toText(AENoteEditorController*, const AEAnnotationRef&, const std::string& text) override {
        edits.push_back(text);
    }
};

class AEAnnotationPopoverTest : public AnnotationStoreTest {
protected:
    void SetUp() override {
        AnnotationStoreTest::SetUp();
        page_ = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
        f_.window->addSubview(page_);
    }
    // Popovers keep themselves while shown: hide them all while their delegate still exists.
    void TearDown() override {
        // The first step ends a fade-in that is still running, during which hide would do nothing;
        // the second ends the fade-out that the notification starts.
        CAMediaClock::step(1);
        NSNotificationCenter::defaultCenter()->postNotificationName_object(AEAnnotationPopoverShouldHideNotification, nullptr);
        CAMediaClock::step(1);
    }
    // A plain popover of 200 by 100, the size on which the expected frames are built. The recorder
    // is passed as a raw pointer, so it has to outlive the popover's last report.
    std::shared_ptr<AEAnnotationPopoverViewController> popover() {
        auto p = std::make_shared<AEAnnotationPopoverViewController>();
        p->view()->setBounds(CGRectMake(0, 0, 200, 100));
        p->setDelegate(&recorder_);
        return p;
    }
    // The annotation gets its note before the editor receives it, and the editor's text comes from
    // there. The counter keeps the identifiers apart when a test opens more than one editor.
    std::shared_ptr<AENoteEditorController> editor(const std::string& note) {
        auto e = std::make_shared<AENoteEditorController>();
        auto a = insert("book", "note-" + std::to_string(++count_));
        a->setAnnotationNote(note);
        a->setAnnotationStyle(4);
        e->setAnnotation(a);
        e->setTheme(AEAnnotationTheme::pinkTheme(false));
        e->setDelegate(&recorder_);
        return e;
    }
    // Members are destroyed from last to first, so recorder_ goes before page_ and the window.
    // That is why TearDown has to hide the popovers itself.
    ViewFixture f_{{320, 480}};
    std::shared_ptr<UIView> page_;
    PopoverRecorder recorder_;
    int count_ = 0;
};

TEST_F(AEAnnotationPopoverTest, StaysInsideTheMarginsAboveThePassage) {
    // The container is the page inset by 20, its top 30 lower: (20, 50, 280, 410).
    struct Case {
        // A frame is first centred on the passage and ends at its top: 160 + 20 - 100 = 80 and 300
        // - 100 = 200. It is then kept 2 inside the container. The left case would start at -70
        // and gets 20 + 2 = 22, the right one stops at 300 - 2 - 200 = 98, the top one at 50 + 2 =
        // 52 and the bottom one at 460 - 2 - 100 = 358.
        const char* name;
        CGRect passage;
        CGRect frame;
    } cases[] = {
        {"room above", {160, 300, 40, 20}, {80, 200, 200, 100}},
        {"near the top: pushed down, still above", {150, 60, 20, 20}, {60, 52, 200, 100}},
        {"near the left", {20, 300, 20, 20}, {22, 200, 200, 100}},
        {"near the right", {290, 300, 20, 20}, {98, 200, 200, 100}},
        {"near the bottom", {150, 470, 20, 10}, {60, 358, 200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = popover();
        // Asked before presenting. The answer false goes with position 0, even near the top, where
        // the frame then covers the passage.
        EXPECT_FALSE(p->willPresentInPosition_view(c.passage, page_));
        p->presentFromRect_view(c.passage, page_);
        EXPECT_EQ(p->position(), 0);
        EXPECT_EQ(p->view()->frame(), c.frame);
        EXPECT_EQ(p->view()->superview(), page_.get());
        // Long enough for the fade-in to end; until then hide would be ignored.
        CAMediaClock::step(0.2);
        EXPECT_TRUE(p->isShown());
        p->hide();
        // Lets the fade-out end before the next case presents on the same page.
        CAMediaClock::step(0.3);
    }
    // A note editor may go below the passage, and its arrow then goes away.
    auto e = editor("Below");
    // The same passage pushed the plain popover down to 52. The editor goes below instead and
    // starts at the passage's lower edge, 60 + 20 = 80.
    EXPECT_TRUE(e->willPresentInPosition_view({150, 60, 20, 20}, page_));
    e->presentFromRect_view({150, 60, 20, 20}, page_);
    EXPECT_EQ(e->position(), 1);
    EXPECT_EQ(e->view()->frame().origin.y, 80);
    EXPECT_TRUE(e->arrowView()->isHidden());
}

TEST_F(AEAnnotationPopoverTest, HidesOnATouchOutsideOrTheNotificationOnce) {
    auto p = popover();
    p->presentFromRect_view({160, 300, 40, 20}, page_);
    // Touches are ignored while it fades in; hiding then does nothing.
    EXPECT_TRUE(UIApplication::sharedApplication()->isIgnoringInteractionEvents());
    p->hide();
    CAMediaClock::step(0.2);
    EXPECT_FALSE(UIApplication::sharedApplication()->isIgnoringInteractionEvents());
    ASSERT_TRUE(p->isShown());
    EXPECT_EQ(recorder_.shown, 1);
    // The end of the fade has already reported the popover as shown, so a second didShow breaks
    // the order of calls and raises.
    EXPECT_THROW(p->didShow(), NSException);  // shown twice

    UITouchSynthesizer touch(f_.window);
    touch.tap({180, 250});  // inside
    EXPECT_TRUE(p->isShown());
    // A second finger landing outside while one is down inside.
    touch.down({180, 250});
    // A second synthesizer plays the second finger. (10, 10) lies outside the frame (80, 200, 200,
    // 100), yet the popover stays, because the first finger is still down inside it.
    UITouchSynthesizer other(f_.window);
    other.down({10, 10});
    other.up();
    touch.up();
    EXPECT_TRUE(p->isShown());
    touch.tap({10, 400});  // outside
    EXPECT_FALSE(p->isShown());
    EXPECT_EQ(recorder_.hidden, 1);
    // The rectangle is already cleared here, right after the touch; the view's removal is checked
    // only after the step that lets the fade-out end.
    EXPECT_TRUE(CGRectIsNull(p->presentationRect()));
    CAMediaClock::step(0.3);
    EXPECT_EQ(p->view()->superview(), nullptr);
    EXPECT_FALSE(UIApplication::sharedApplication()->isIgnoringInteractionEvents());

    auto q = popover();
    q->presentFromRect_view({160, 300, 40, 20}, page_);
    CAMediaClock::step(0.2);
    // Posted twice, but the count only goes from 1 to 2: neither the second post nor the popover
    // hidden earlier adds a report.
    for (int i = 0; i < 2; ++i)
        NSNotificationCenter::defaultCenter()->postNotificationName_object(AEAnnotationPopoverShouldHideNotification, nullptr);
    EXPECT_EQ(recorder_.hidden, 2);
}

// The recognizer keeps one record per target and action, records compare by both, and removal
// takes every match; as a delegate, the popover lets only touches outside its view begin a gesture.
TEST_F(AEAnnotationPopoverTest, TouchOutsideTargetsAndThePopoverAsGestureDelegate) {
    int fired = 0;
    const int a = 0, b = 0;
    auto count = [&fired](UIGestureRecognizer&) { ++fired; };
    // The constructor already records (a, hide), so adding that pair again changes nothing. (a,
    // log) and (b, hide) each differ from it in one half, which makes three.
    AETouchOutsideViewGestureRecognizer recognizer(&a, "hide", count, page_.get());
    recognizer.addTarget_action(&a, "hide", count);
    recognizer.addTarget_action(&a, "log", count);
    recognizer.addTarget_action(&b, "hide", count);
    EXPECT_EQ(recognizer.targetCount(), 3u);
    const auto& t = recognizer.targets();
    // The handler is null here and the records are still equal, so the function plays no part in
    // the comparison.
    EXPECT_TRUE(t[0]->isEqual(Value(std::make_shared<AETouchOutsideViewGestureRecognizerTarget>(&a, "hide", nullptr))));
    EXPECT_FALSE(t[0]->isEqual(Value(t[1])));
    EXPECT_FALSE(t[0]->isEqual(Value(t[2])));
    // These two are not equal and still share a hash, which is allowed; what must not happen is
    // equal records with different hashes.
    EXPECT_EQ(t[0]->hash(), t[1]->hash());
    // A null target matches whatever the target is, so both hide records go and (a, log) stays.
    recognizer.removeTarget_action(nullptr, "hide");
    ASSERT_EQ(recognizer.targetCount(), 1u);
    EXPECT_EQ(recognizer.targets()[0]->action(), "log");

    auto p = popover();
    p->presentFromRect_view({160, 300, 40, 20}, page_);  // frame (80, 200, 200, 100)
    CAMediaClock::step(0.2);
    auto tap = std::make_shared<UITapGestureRecognizer>(this, count);
    // This shared_ptr points at the delegate base of p but shares p's ownership. A second,
    // independent owner made from the raw pointer would delete the popover twice.
    tap->setDelegate(std::shared_ptr<UIGestureRecognizerDelegate>(p, static_cast<UIGestureRecognizerDelegate*>(p.get())));
    page_->addGestureRecognizer(tap);
    fired = 0;
    UITouchSynthesizer touch(f_.window);
    touch.down({180, 250});  // inside: the gesture may not begin
    // Asked while the finger is still down, since the answer depends on where the touch is.
    EXPECT_FALSE(p->gestureRecognizerShouldBegin(tap.get()));
    touch.up();
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(p->isShown());
    touch.down({40, 420});  // outside: it may (the popover hides at once)
    // The popover has already been hidden by this very touch, and the answer must still be yes.
    EXPECT_TRUE(p->gestureRecognizerShouldBegin(tap.get()));
    touch.up();
    EXPECT_FALSE(p->isShown());
    // The handler refers to the local counter, so the recognizer must not stay on the page after
    // this test returns.
    page_->removeGestureRecognizer(tap.get());
}

TEST_F(AEAnnotationPopoverTest, TouchesComeBackWhenThePopoverGoesMidFade) {
    {
        // The block ends in mid-fade, with the layer animations dropped, the view off the page and
        // the test's own reference gone. Ignoring touches is a state of the application, so it
        // would outlast the popover if nothing ended it.
        auto p = popover();
        p->presentFromRect_view({160, 300, 40, 20}, page_);
        EXPECT_TRUE(UIApplication::sharedApplication()->isIgnoringInteractionEvents());
        f_.window->layer()->removeAllAnimationsInTree();
        p->view()->removeFromSuperview();
    }
    // Waited for on the main loop, not expected at once.
    ASSERT_TRUE(runMainLoopUntil([] { return !UIApplication::sharedApplication()->isIgnoringInteractionEvents(); }, 5));
}

TEST_F(AEAnnotationPopoverTest, EditorLimitsTheNoteAndReportsItOnce) {
    auto e = editor("Hello");
    e->presentFromRect_view({160, 300, 40, 20}, page_);
    CAMediaClock::step(0.2);
    EXPECT_EQ(e->textView()->text(), "Hello");
    struct Case {
        // Accepted when existing - replaced + inserted is at most 100,000. 99,999 + 2 is one too
        // many, while a full note still takes one character in exchange for another.
        size_t existing, replaced, inserted;
        bool accepted;
    } cases[] = {{99999, 0, 1, true}, {99999, 0, 2, false}, {100000, 1, 1, true}, {100000, 0, 1, false}, {0, 0, 100000, true}};
    for (const Case& c : cases)
        EXPECT_EQ(AENoteEditorController::noteStaysWithinLimit(c.existing, NSMakeRange(0, c.replaced), c.inserted), c.accepted)
            << c.existing << " - " << c.replaced << " + " << c.inserted;
    // Through the text view's question, counted in UTF-16 units.
    EXPECT_TRUE(e->textView_shouldChangeTextInRange_replacementText(e->textView().get(), NSMakeRange(5, 0), "\u00e9\U0001F600"));
    // The new text is in place before hide, which ends the edit and reports it. Comparing with a
    // list of one also rules out a second report.
    e->textView()->setText("Changed");
    e->textView()->becomeFirstResponder();
    e->hide();
    EXPECT_EQ(recorder_.edits, std::vector<std::string>{"Changed"});
}

// A paste the length limit refuses is not dropped without a word: the notice across the card's foot
// says why (and is announced, once), and goes at the next change made. A paste that fits, over the
// whole note, is taken and saved.
TEST_F(AEAnnotationPopoverTest, APasteThatWouldPassTheLimitIsRefusedAloud) {
    auto e = editor("Hello");
    e->presentFromRect_view({160, 300, 40, 20}, page_);
    CAMediaClock::step(0.2);
    ASSERT_TRUE(e->limitNotice());
    EXPECT_TRUE(e->limitNotice()->isHidden());
    ASSERT_TRUE(e->textView()->becomeFirstResponder());
    // Taking the notifications empties the list, so whatever was posted up to here is dropped and
    // the helper below sees only what the pastes cause.
    UIAccessibilityTakePostedNotifications();
    auto announcements = [] {
        std::vector<std::string> out;
        for (const auto& posted : UIAccessibilityTakePostedNotifications())
            if (posted.notification == UIAccessibilityAnnouncementNotification) out.push_back(posted.argumentText);
        return out;
    };

    // Plain ASCII, so the byte counts from size() below equal the UTF-16 units that the limit
    // counts.
    const std::string paste(AENoteEditorController::kMaximumNoteLength, 'x');
    EXPECT_FALSE(e->textView()->pasteText(paste)) << "five characters and 100,000 more pass the limit";
    EXPECT_EQ(e->textView()->text(), "Hello");
    EXPECT_FALSE(e->limitNotice()->isHidden());
    EXPECT_EQ(e->limitNotice()->text(), "Not added: a note holds up to 100,000 characters.");
    EXPECT_TRUE(CGRectContainsRect(e->backgroundView()->frame(), e->limitNotice()->frame())) << "inside the card";
    // Refused again while the notice is still up; the list checked next must hold one
    // announcement, not two.
    EXPECT_FALSE(e->textView()->pasteText(paste));
    EXPECT_EQ(announcements(), std::vector<std::string>{"Not added: a note holds up to 100,000 characters."});

    // 5 + 1 characters fit, so this change is taken and clears the notice.
    UIKeyboard::typeText("!");
    EXPECT_EQ(e->textView()->text(), "Hello!");
    EXPECT_TRUE(e->limitNotice()->isHidden());

    // The selection makes the difference: the paste replaces all 6 characters, and 6 - 6 + 100,000
    // just meets the limit, where the refused paste came to 100,005.
    ASSERT_TRUE(e->textView()->selectAll());
    EXPECT_TRUE(e->textView()->pasteText(paste));
    EXPECT_EQ(e->textView()->text().size(), paste.size());
    EXPECT_TRUE(e->limitNotice()->isHidden());
    e->hide();
    // Stops the test before front() would read from an empty list.
    ASSERT_EQ(recorder_.edits.size(), 1u);
    EXPECT_EQ(recorder_.edits.front().size(), paste.size());
}

TEST_F(AEAnnotationPopoverTest, KeyboardPushesTheEditorUpByWhatItCovers) {
    auto e = editor("Shift");
    e->presentFromRect_view({160, 400, 40, 20}, page_);
    CAMediaClock::step(0.2);
    // The editor's place without a keyboard, from which the second keyboard frame is worked out.
    const CGRect desired = e->desiredViewRect();
    // Posts a keyboard change with its end frame and duration, then steps 0.3, past the 0.25 of
    // the animation, so that the transform read afterwards is final.
    auto post = [&](const char* name, CGRect keyboard) {
        NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
            name, nullptr,
            Value(Value::Dictionary{{UIKeyboardFrameEndUserInfoKey, Value(NSValue::valueWithCGRect(keyboard))},
                                    {UIKeyboardAnimationDurationUserInfoKey, Value(0.25)}}));
        CAMediaClock::step(0.3);
    };
    post(UIKeyboardWillShowNotification, {0, 480, 320, 216});  // does not meet it
    EXPECT_EQ(e->view()->transform().ty, 0);
    // The keyboard's top is put 50 above the editor's lower edge, so the editor has to rise by
    // exactly 50. Hiding the keyboard brings it back to 0.
    post(UIKeyboardWillShowNotification, {0, CGRectGetMaxY(desired) - 50, 320, 216});
    EXPECT_EQ(e->view()->transform().ty, -50);
    post(UIKeyboardWillHideNotification, {0, 480, 320, 216});
    EXPECT_EQ(e->view()->transform().ty, 0);
}

TEST_F(AEAnnotationPopoverTest, ScreenReaderClosesNotesAndSpeaksMarginNotes) {
    QVAccessibilityInitialize();
    auto e = editor("Read me");
    e->presentFromRect_view({160, 300, 40, 20}, page_);
    CAMediaClock::step(0.2);
    EXPECT_EQ(qvaxIdentification(e->view().get()), "AENoteWindow");
    EXPECT_TRUE(e->view()->accessibilityViewIsModal());
    EXPECT_EQ(page_->accessibilityLabel(), "Close note");
    EXPECT_EQ(page_->accessibilityTraits(), QVAccessibilityTraitTouchContainer);
    EXPECT_EQ(e->textView()->accessibilityLabel(), "Note");
    // The escape gesture inside the note window hides it.
    EXPECT_TRUE(e->textView()->accessibilityPerformEscape() || e->view()->accessibilityPerformEscape());
    EXPECT_FALSE(e->isShown());
    // The dimmed view is an ordinary view again.
    EXPECT_EQ(page_->accessibilityLabel(), "");
    EXPECT_FALSE(page_->accessibilityActivate());

    // The editor is hidden by now, but its annotation and theme still serve for a margin note on
    // the same text. The spoken label joins "Note" with that text.
    AEMarginNotesController notes;
    auto note = std::make_shared<AEMarginNote>();
    note->annotation = e->annotation();
    note->theme = e->theme();
    notes.addMarginNote(note);
    const auto element = qvaxAccessibilityElementForMarginNoteLayer(notes.layerForNote(note).get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->accessibilityLabel(), "Note, Read me");
    // Masked, so that further traits on the element would not fail the check.
    EXPECT_EQ(element->accessibilityTraits() & UIAccessibilityTraitButton, UIAccessibilityTraitButton);
}

// The region behind the note editor lies outside the modal note window, which is all the reader
// reads while the note shows: it is reached as the window's last element, so a swipe on from the
// note lands on "Close note", and double-tapping it or the escape gesture there closes the note.
// Once the note is gone nothing reads "Close note" any more.
TEST_F(AEAnnotationPopoverTest, ScreenReaderSwipesFromTheNoteToCloseNote) {
    QVAccessibilityInitialize();
    // Each way of closing gets an editor of its own, since the note is gone after either of them.
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "escape" : "double tap");
        auto e = editor("Read me");
        e->presentFromRect_view({160, 300, 40, 20}, page_);
        CAMediaClock::step(0.5);
        ASSERT_TRUE(e->isShown());
        const auto read = UIAccessibilityReadScreen(f_.window.get());
        // With fewer than two elements, size() - 2 would wrap around and index far past the end.
        ASSERT_GE(read.size(), 2u);
        EXPECT_EQ(read[read.size() - 2].label, "Note");
        EXPECT_EQ(read[read.size() - 2].value, "Read me");
        // Refers into the local list, so reading the screen again below does not disturb it.
        const UIAccessibilityReadElement& close = read.back();
        EXPECT_EQ(close.label, "Close note");
        EXPECT_EQ(close.traits, QVAccessibilityTraitTouchContainer);
        EXPECT_FALSE(close.hint.empty());
        EXPECT_EQ(close.frame, page_->accessibilityFrame());
        // Read again, it is the same element, so the reader's focus stays where it was.
        EXPECT_EQ(UIAccessibilityReadScreen(f_.window.get()).back().object, close.object);

        EXPECT_TRUE(byEscape ? UIAccessibilityEscapeFrom(close.object) : UIAccessibilityActivateElement(close.object));
        CAMediaClock::step(1);
        EXPECT_FALSE(e->isShown());
        // The screen is read anew after the note has gone, so an element left behind by either way
        // of closing would be found.
        for (const auto& element : UIAccessibilityReadScreen(f_.window.get())) EXPECT_NE(element.label, "Close note");
    }
}

}  // namespace
