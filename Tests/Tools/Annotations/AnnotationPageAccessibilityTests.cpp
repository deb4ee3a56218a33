#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilityInitialize.h"
#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/AEHighlightedTextLabel.h"
#include "Annotations/AnnotationPageView.h"
#include "Foundation/NSNotificationCenter.h"
#include "Hosts/AccessibilityInspector.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/Accessibility/UIAccessibility.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UITableViewCell.h"

// The sample book's page as a screen reader reads it, through the headless host's inspector: the
// excerpt labels, the margin notes, the excerpt popover and the note editor.

namespace {

class AnnotationPageAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVAccessibilityInitialize();
        provider_ = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(directory_.pathFor("store")));
        ASSERT_TRUE(provider_->loadCoreData());
        context_ = provider_->newManagedObjectContext();
        annotations_ = AnnotationSampleBook::annotationsInContext(context_);
        ASSERT_GE(annotations_.size(), 4u);
        page_ = std::make_shared<AnnotationPageView>(CGRectMake(0, 0, 600, 640));
        page_->setAnnotations(annotations_);
        f_.window->addSubview(page_);
        f_.window->layoutIfNeeded();
        inspector_.dumpString(false);  // drops the notifications of the set-up
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter()->postNotificationName_object(AEAnnotationPopoverShouldHideNotification, nullptr);
        CAMediaClock::step(1);
    }

    AEAnnotationRef annotation(bool withNote) const {
        for (const auto& a : annotations_)
            if (!a->annotationNote().value_or("").empty() == withNote) return a;
        return nullptr;
    }
    // The lines of the dump that name an element (notifications left out).
    std::vector<std::string> elementLines() {
        std::vector<std::string> out;
        const std::string dump = inspector_.dumpString(false);
        for (size_t at = 0; at < dump.size();) {
            const size_t end = dump.find('\n', at);
            const std::string line = dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.find('"') != std::string::npos) out.push_back(line);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return out;
    }
    static bool hasLine(const std::vector<std::string>& lines, const std::string& start) {
        for (const auto& line : lines)
            if (line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')).rfind(start, 0) == 0)
                return true;
        return false;
    }
    size_t noteButtons(const std::vector<std::string>& lines) const {
        size_t n = 0;
        for (const auto& a : annotations_)
            if (!a->annotationNote().value_or("").empty()) n += hasLine(lines, "\"Note, " + *a->annotationNote() + "\" [button]");
        return n;
    }
    size_t notedAnnotations() const {
        size_t n = 0;
        for (const auto& a : annotations_) n += !a->annotationNote().value_or("").empty();
        return n;
    }

    ViewFixture f_{{600, 900}};
    TemporaryDirectory directory_;
    std::shared_ptr<AEAnnotationProvider> provider_;
    NSManagedObjectContextRef context_;
    std::vector<AEAnnotationRef> annotations_;
    std::shared_ptr<AnnotationPageView> page_;
    AccessibilityInspector inspector_;
};

// Every margin note is a button speaking its note; an excerpt label speaks its selection, except
// inside a table cell, where the cell speaks for it.
TEST_F(AnnotationPageAccessibilityTest, NotesAreButtonsAndExcerptsSpeakTheirSelection) {
    const AEAnnotationRef plain = annotation(false);
    ASSERT_TRUE(plain);
    auto label = std::make_shared<AEHighlightedTextLabel>(CGRectMake(20, 660, 560, 40));
    label->setAnnotation(plain);
    f_.window->addSubview(label);
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "excerpt");
    cell->setFrame(CGRectMake(0, 720, 600, 60));
    auto inCell = std::make_shared<AEHighlightedTextLabel>(CGRectMake(20, 10, 560, 40));
    inCell->setAnnotation(annotation(true));
    cell->contentView()->addSubview(inCell);
    f_.window->addSubview(cell);
    f_.window->layoutIfNeeded();

    const auto lines = elementLines();
    ASSERT_GT(notedAnnotations(), 1u);
    EXPECT_EQ(noteButtons(lines), notedAnnotations());
    EXPECT_TRUE(hasLine(lines, "\"" + *plain->annotationSelectedText() + "\""));
    EXPECT_FALSE(hasLine(lines, "\"" + *annotation(true)->annotationSelectedText() + "\""));
    // A button's frame is where its icon is: in the right margin of the page.
    for (const auto& line : lines)
        if (line.find("\"Note, ") != std::string::npos) {
            const size_t at = line.find(" @ ");
            ASSERT_NE(at, std::string::npos) << line;
            EXPECT_GT(std::stod(line.substr(at + 3)), 600 - AnnotationPageView::kMarginX) << line;
        }
}

// The excerpt popover is a note window: while it shows the reader reads only it, and the escape
// gesture closes it and gives the page back.
TEST_F(AnnotationPageAccessibilityTest, PopoverIsAModalNoteWindowThatEscapeCloses) {
    const AEAnnotationRef plain = annotation(false);
    auto popover = page_->openAnnotation(plain, false);
    CAMediaClock::step(0.5);
    ASSERT_TRUE(popover->isShown());
    auto lines = elementLines();
    EXPECT_TRUE(hasLine(lines, "\"" + *plain->annotationSelectedText() + "\"")) << inspector_.dumpString(false);
    EXPECT_EQ(noteButtons(lines), 0u);

    std::string error;
    ASSERT_TRUE(inspector_.escape(&error)) << error;
    CAMediaClock::step(1);
    EXPECT_FALSE(popover->isShown());
    lines = elementLines();
    EXPECT_EQ(noteButtons(lines), notedAnnotations());
}

// The note editor: the reader reads only its text area ("Note", with the note as its value) and,
// after it, the page behind as the labelled dismiss region "Close note", only while the editor
// shows: a swipe from the note reaches it. Escape closes the editor, and so do activating the
// region itself and the reader double-tapping the "Close note" it swiped to.
TEST_F(AnnotationPageAccessibilityTest, EditorHasADismissRegionOnlyWhileItShows) {
    const AEAnnotationRef noted = annotation(true);
    const UIAccessibilityProtocol* page = UIAccessibilityOf(page_.get());
    for (const std::string way : {"escape", "region", "reader"}) {
        SCOPED_TRACE(way);
        auto editor = page_->openAnnotation(noted, true);
        CAMediaClock::step(0.5);
        ASSERT_TRUE(editor->isShown());
        inspector_.dumpString(false);  // drops the opening's notifications: only elements are left
        const auto lines = elementLines();
        EXPECT_TRUE(hasLine(lines, "\"Note\" value=\"" + *noted->annotationNote() + "\"")) << inspector_.dumpString(false);
        EXPECT_EQ(noteButtons(lines), 0u);
        EXPECT_EQ(page->accessibilityLabel(), "Close note");
        EXPECT_EQ(page->accessibilityTraits(), QVAccessibilityTraitTouchContainer);
        // Swiping on from the note reaches the region, as the last element of the note window.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(lines.back().find("\"Close note\""), std::string::npos) << inspector_.dumpString(false);
        EXPECT_NE(lines[lines.size() - 2].find("\"Note\" value="), std::string::npos) << inspector_.dumpString(false);
        EXPECT_TRUE(inspector_.reads("Close note"));
        // A touch on the page outside the editor finds it too; one on the note finds the note.
        const auto outside = UIAccessibilityHitTest(CGPointMake(5, 5));
        ASSERT_TRUE(outside);
        EXPECT_EQ(UIAccessibilityOf(outside.get())->accessibilityLabel(), "Close note");

        std::string error;
        if (way == "region") {
            EXPECT_TRUE(UIAccessibilityActivateElement(page_));
        }
        else if (way == "reader") {
            ASSERT_TRUE(inspector_.activate("Close note", {}, &error)) << error;
        }
        else ASSERT_TRUE(inspector_.escape(&error)) << error;
        CAMediaClock::step(1);
        EXPECT_FALSE(editor->isShown());
        EXPECT_EQ(page->accessibilityLabel(), "");
        const auto after = elementLines();
        EXPECT_EQ(noteButtons(after), notedAnnotations());
        EXPECT_FALSE(inspector_.reads("Close note"));
    }
}

}  // namespace
