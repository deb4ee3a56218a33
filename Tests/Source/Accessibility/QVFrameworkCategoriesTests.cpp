/*
 * Checks what a screen reader is told about labels, buttons, a search field and popovers once the
 * accessibility categories are installed on their classes. The suite setup fixes the locale and
 * installs the categories before the first test, so each test builds ordinary views and asks them
 * for labels, values, hints, traits or contained elements. Notifications gather in a queue that
 * outlasts a single test. Reading that queue empties it, so a test sees what was posted since the
 * last read, and the order of reads matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AV/Views/QVNowPlayingBackButton.h"
#include "AV/Views/QVSkipBackButton.h"
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilityInitialize.h"
#include "Foundation/NSLocale.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/Accessibility/UIAccessibility.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "ViewControllers/QVPopupController.h"
#include "Views/QVExpandingLabel.h"
#include "Views/QVPopoverView.h"
#include "Views/QVRadialProgressButton.h"
#include "Views/QVSearchField.h"

namespace {

// The framework's categories, installed once for the whole suite (installing again changes nothing).
class QVFrameworkCategories : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The spoken texts expected below are English,
    // and the grouping comma in "1,200" also follows from this locale.
    static void SetUpTestSuite() {
        NSLocale::setCurrentLocaleIdentifier("en_US");
        QVAccessibilityInitialize();
    }
    // Throws away whatever an earlier test or the installation left in the queue, so that the
    // exact lists compared later hold this test's notifications alone.
    void SetUp() override { UIAccessibilityTakePostedNotifications(); }

    // Takes the queue and turns it into readable names in posting order. A second call returns
    // just what was posted after the first, so an expectation must not call it twice for the same
    // events.
    static std::vector<std::string> postedNames() {
        std::vector<std::string> names;
        for (const auto& posted : UIAccessibilityTakePostedNotifications())
            names.push_back(UIAccessibilityNotificationName(posted.notification));
        return names;
    }
};

TEST_F(QVFrameworkCategories, ALabelShowingSpacedCharactersSpeaksThemAsOneWord) {
    struct Case {
        const char* text;
        const char* spoken;
    };
    // A space directly after another kind of character is dropped. In "1 2 3 4" each space follows
    // a digit, which gives "1234". In "ab  cd" the first space follows "b" and goes, while the
    // second follows a space and stays.
    const Case cases[] = {
        {"1 2 3 4", "1234"},
        {"ab  cd", "ab cd"},  // a space after a space stays
        {" x y", " xy"},      // the first character always stays
        {"", ""},
    };
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
    // The identification is what turns the joining on. It is set once and holds for the texts set
    // later on the same label.
    qvaxSetIdentification(label.get(), "LabelWithSeparatedChars");
    for (const Case& c : cases) {
        label->setText(c.text);
        EXPECT_EQ(label->accessibilityLabel(), c.spoken) << '"' << c.text << '"';
    }
    // A label without the identification speaks the very same text unchanged, so ordinary labels
    // keep their spaces.
    auto plain = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
    plain->setText("1 2 3 4");
    EXPECT_EQ(plain->accessibilityLabel(), "1 2 3 4");
}

TEST_F(QVFrameworkCategories, AnExpandingLabelIsAContainerOfItsTextAndItsMoreButton) {
    ViewFixture f({320, 480});
    auto label = std::make_shared<QVExpandingLabel>(CGRectMake(10, 100, 300, 60));
    f.window->addSubview(label);
    label->setText(std::string("A long synopsis of the movie."));
    // A container must not be an element itself, or the reader would stop at it and not reach the
    // elements inside. It still answers with its text when asked for a label directly.
    EXPECT_FALSE(label->isAccessibilityElement());
    EXPECT_EQ(label->accessibilityLabel(), "A long synopsis of the movie.");
    ASSERT_EQ(label->accessibilityElementCount(), 1);
    // This shared pointer keeps the element alive after the label is gone, and textAx stays valid
    // for as long as it is held.
    auto text = label->accessibilityElementAtIndex(0);
    const UIAccessibilityProtocol* textAx = UIAccessibilityOf(text.get());
    ASSERT_TRUE(textAx);
    EXPECT_EQ(textAx->accessibilityLabel(), "A long synopsis of the movie.");
    EXPECT_EQ(textAx->accessibilityFrame(), label->accessibilityFrame());
    EXPECT_EQ(textAx->accessibilityContainer(), label.get());
    EXPECT_EQ(label->accessibilityElementAtIndex(0), text);  // kept, not made again

    // Adding the button makes a second element after the text. The layout pass comes before the
    // count and before the button's frame is read.
    auto more = std::make_shared<UIButton>(CGRectMake(240, 40, 60, 20));
    label->setMoreButton(more);
    label->layoutIfNeeded();
    ASSERT_EQ(label->accessibilityElementCount(), 2);
    EXPECT_EQ(label->accessibilityElementAtIndex(1).get(), more.get());
    EXPECT_EQ(label->indexOfAccessibilityElement(more.get()), 1);
    // The label is not one of its own elements, so the lookup answers -1. Index 2 is one past the
    // last element and gives null rather than failing.
    EXPECT_EQ(label->indexOfAccessibilityElement(label.get()), -1);
    EXPECT_EQ(label->accessibilityElementAtIndex(2), nullptr);
    // The button lies over the text: a point on it answers the button, elsewhere the text.
    const CGRect button = more->accessibilityFrame();
    // The centre is taken from the button's frame after layout and brought into the label's
    // coordinates, which the hit test expects, so the check does not depend on where layout puts
    // the button.
    const CGPoint onButton = label->convertPoint_fromView(CGPointMake(CGRectGetMidX(button), CGRectGetMidY(button)), nullptr);
    EXPECT_EQ(label->_accessibilityHitTest_withEvent(onButton, nullptr), more.get());
    EXPECT_EQ(label->_accessibilityHitTest_withEvent(CGPointMake(5, 5), nullptr), text.get());
    // x 500 lies outside the label's width of 300, so neither the text nor the button answers.
    EXPECT_EQ(label->_accessibilityHitTest_withEvent(CGPointMake(500, 5), nullptr), nullptr);

    // The element outlives its label without pointing at it.
    label->removeFromSuperview();
    // The window's reference went with removeFromSuperview and this drops the local one. The
    // element must then answer with an empty label and a zero frame instead of reaching for a
    // destroyed view.
    label.reset();
    EXPECT_EQ(textAx->accessibilityLabel(), "");
    EXPECT_EQ(textAx->accessibilityFrame(), CGRectZero);
}

TEST_F(QVFrameworkCategories, ADownloadProgressButtonSpeaksItsPercentageOnlyWhereItIsShown) {
    ViewFixture f({320, 480});
    auto button = std::make_shared<QVRadialProgressButton>(CGRectMake(10, 10, 30, 30));
    // 0.426 is 42.6 percent, which is rounded to the nearest whole number and spoken as "43%";
    // cutting it off would give 42.
    button->setProgress(0.426f);
    EXPECT_EQ(button->accessibilityValue(), "");  // outside any view
    f.window->addSubview(button);
    EXPECT_EQ(button->accessibilityValue(), "43%");
    EXPECT_EQ(button->accessibilityLabel(), "Download progress");
    EXPECT_EQ(button->accessibilityHint(), "Double tap to pause the download");
    // Selected stands for a paused download here, so the hint changes from pausing to resuming.
    button->setSelected(true);
    EXPECT_EQ(button->accessibilityHint(), "Double tap to resume the download");
    EXPECT_TRUE(button->accessibilityTraits() & UIAccessibilityTraitUpdatesFrequently);
    EXPECT_TRUE(button->accessibilityTraits() & UIAccessibilityTraitButton);  // the button's own traits stay

    auto field = std::make_shared<QVSearchField>(CGRectMake(0, 0, 200, 30));
    EXPECT_TRUE(field->accessibilityTraits() & UIAccessibilityTraitSearchField);
}

// The escape gesture in a popover closes the popup controllers showing; presenting and dismissing
// tell the reader the screen changed, and the dimming mask is never read.
TEST_F(QVFrameworkCategories, TheSkipBackButtonSpeaksItsWholeSeconds) {
    struct Case {
        double interval;
        const char* spoken;
    };
    auto button = std::make_shared<QVSkipBackButton>();
    // Fractions are cut off, not rounded: 15.9 is spoken as 15. An interval of 0 falls back to 30
    // seconds, and 1200 shows the grouping of the locale set for the suite.
    for (const Case& c : {Case{30, "Skip back 30 seconds"}, Case{15.9, "Skip back 15 seconds"}, Case{0, "Skip back 30 seconds"},
                          Case{1200, "Skip back 1,200 seconds"}}) {
        button->setTimeInterval(c.interval);
        EXPECT_EQ(button->accessibilityLabel(), c.spoken) << c.interval;
    }
}

TEST_F(QVFrameworkCategories, TheNowPlayingBackButtonIsIdentified) {
    auto button = QVNowPlayingBackButton::button();
    ASSERT_TRUE(button);
    EXPECT_EQ(qvaxIdentification(button.get()), "NowPlayingBackButton");
    EXPECT_EQ(button->frame().size.width, 42);  // still the class's own button
}

TEST_F(QVFrameworkCategories, EscapeInAPopoverDismissesThePopupAndTheReaderHearsEachChange) {
    ViewFixture f({320, 480});
    auto parent = std::make_shared<UIViewController>();
    f.window->setRootViewController(parent);
    auto popup = std::make_shared<UIViewController>();
    // The local reference keeps the popover usable after its popup is dismissed, which the later
    // escape calls need. Nothing here hands the popover to the controller; it only sits inside the
    // popup's view.
    auto popover = std::make_shared<QVPopoverView>(CGRectMake(20, 20, 200, 200));
    popup->view()->addSubview(popover);
    auto controller = std::make_shared<QVPopupController>();
    // Presented without animation, so the mask and the notification can be checked at once, with
    // no clock to step.
    controller->presentPopupViewController_parent_dimmedView_animated(popup, parent, parent->view(), false);
    ASSERT_TRUE(controller->mask());
    EXPECT_FALSE(controller->mask()->isAccessibilityElement());
    EXPECT_EQ(postedNames(), (std::vector<std::string>{"screen-changed"}));
    EXPECT_TRUE(popover->accessibilityViewIsModal());

    // The result says that the gesture was handled, not that something closed: it is still true
    // below when no popup is left, and again once the controller is gone.
    EXPECT_TRUE(popover->accessibilityPerformEscape());
    EXPECT_EQ(controller->popup(), nullptr);  // dismissed
    EXPECT_EQ(postedNames(), (std::vector<std::string>{"screen-changed", "screen-changed"}));  // the dismissal, the handler
    EXPECT_TRUE(popover->_accessibilityEscape());  // the older name does the same; nothing is left to close
    controller.reset();  // no longer listening
    EXPECT_TRUE(popover->accessibilityPerformEscape());
}

}  // namespace
