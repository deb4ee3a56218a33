/*
 * Checks how margin notes become icon layers beside a page, how a point is matched to a note, and
 * how pressing changes an icon. Notes go into one controller, which keeps a layer for each, and
 * the tests read position and contents back from that layer. Adding or removing a note lays the
 * icons out again, while a new owner frame waits for such a change, so the placement tests set the
 * owner size before they add notes.
 */
#include <gtest/gtest.h>

#include "Annotations/AEMarginNotesController.h"
#include "Source/Annotations/AnnotationImageTestSupport.h"
#include "Source/Annotations/AnnotationTestSupport.h"

using annotation_tests::AnnotationStoreTest;
using annotation_tests::pixelAt;

namespace {

class AEMarginNotesTest : public AnnotationStoreTest {
protected:
    // yStart is the top edge the icon would have if nothing were in its way, and side is 0 for the
    // left margin and 1 for the right. The uuid matters beyond identity, since it decides the
    // order of notes that are stacked.
    AEMarginNoteRef note(const std::string& uuid, CGFloat yStart, int side = 0) {
        auto n = std::make_shared<AEMarginNote>();
        n->annotation = insert("book", uuid);
        n->theme = AEAnnotationTheme::greenTheme(false);
        n->yStart = yStart;
        n->side = side;
        return n;
    }
    // googletest builds a new fixture for each test, so every test starts with a controller
    // without notes.
    AEMarginNotesController controller_;
    // The icons are 24 points square.
    static constexpr CGFloat kHalf = 12;
};

TEST_F(AEMarginNotesTest, StacksNotesThatWouldOverlapInUuidOrder) {
    controller_.setOwnerSize({320, 480});
    // b is added before a on purpose: order of insertion would put b on top, order by uuid puts a
    // there.
    auto b = note("b", 100), a = note("a", 100), right = note("r", 100, 1), low = note("low", 300);
    for (const auto& n : {b, a, right, low}) controller_.addMarginNote(n);
    // The centre is the 10 point margin plus half an icon: (22, 112) for a. b wants the same place
    // and moves down by 28, an icon's 24 and a gap of 4, to (22, 140). The note on the right keeps
    // y = 112, because only notes on the same side push each other.
    EXPECT_EQ(controller_.layerForNote(a)->position(), CGPointMake(10 + kHalf, 100 + kHalf));
    EXPECT_EQ(controller_.layerForNote(b)->position(), CGPointMake(10 + kHalf, 100 + kHalf + 28));
    // The right margin's icon has its outer edge on the margin line.
    EXPECT_EQ(controller_.layerForNote(right)->position(), CGPointMake(320 - 10 - kHalf, 100 + kHalf));
    EXPECT_EQ(controller_.layerForNote(low)->position(), CGPointMake(10 + kHalf, 300 + kHalf));

    // Removing the top note moves the other up and takes its icon off screen.
    auto host = CALayer::layer();
    // The controller only hands out its layers; the test adds them to a host as a page view would,
    // so that the removal can be seen there.
    for (const auto& l : controller_.layers()) host->addSublayer(l);
    controller_.removeMarginNote(a);
    EXPECT_EQ(controller_.layerForNote(b)->position(), CGPointMake(10 + kHalf, 100 + kHalf));
    EXPECT_EQ(host->sublayers().size(), 3u);
    EXPECT_EQ(controller_.layers().size(), 3u);

    // The owner frame takes effect at the next change, and moves every icon with it.
    controller_.setOwnerFrame({50, 20, 320, 480});
    EXPECT_EQ(controller_.layerForNote(b)->position().x, 10 + kHalf);
    controller_.addMarginNote(a);
    // The frame's origin is now added: 50 + 10 + 12 = 72 across and 20 + 100 + 12 = 132 down.
    EXPECT_EQ(controller_.layerForNote(a)->position(), CGPointMake(60 + kHalf, 120 + kHalf));
}

TEST_F(AEMarginNotesTest, FindsTheNearestNoteInsideItsHitBox) {
    controller_.setOwnerSize({320, 480});
    auto top = note("t", 100), next = note("u", 100);
    controller_.addMarginNote(top);
    controller_.addMarginNote(next);
    const CGPoint c = controller_.layerForNote(top)->position();  // (22, 112); the next sits at (22, 140)
    // Halfway between the icons is y = 126, so c.y + 15 = 127 belongs to u and c.y + 13 = 125 to
    // t. The misses lie 60.5 points to the side of an icon, or 22.5 above the top one and below
    // the bottom one.
    struct Case {
        CGPoint point;
        const char* uuid;  // nullptr: no note
    } cases[] = {
        {c, "t"}, {{c.x + 59, c.y}, "t"}, {{c.x, c.y + 15}, "u"}, {{c.x, c.y + 13}, "t"},
        {{c.x + 60.5, c.y}, nullptr}, {{c.x, c.y - 22.5}, nullptr}, {{c.x, c.y + 28 + 22.5}, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(NSStringFromCGPoint(k.point));
        const auto found = controller_.marginNoteAtPoint(k.point);
        EXPECT_EQ(controller_.hasMarginNoteAtPoint(k.point), k.uuid != nullptr);
        if (k.uuid) {
            // A missing note becomes nullopt, so the comparison fails with a message instead of
            // following a null pointer.
            EXPECT_EQ(found ? found->annotation->annotationUuid() : std::nullopt, k.uuid);
        }
    }
}

TEST_F(AEMarginNotesTest, PressingDarkensOnlyTheIcon) {
    auto n = note("p", 10);
    controller_.addMarginNote(n);
    const UIImageRef plain = AEMarginNotesController::p_imageForMarginNote(*n);
    const UIImageRef pressed = AEMarginNotesController::p_highlightedImageForMarginNote(*n);
    ASSERT_NE(pressed, nullptr);
    EXPECT_EQ(pressed->size(), plain->size());
    // Size is in points and pixelAt wants pixels, hence the scale.
    const size_t mid = size_t(plain->size().width / 2 * plain->scale());
    EXPECT_LT(pixelAt(*pressed, mid, mid)[1], pixelAt(*plain, mid, mid)[1]);
    EXPECT_EQ(pixelAt(*pressed, 0, 0)[3], pixelAt(*plain, 0, 0)[3]);  // clear stays clear
    controller_.highlightLayerOfNote(n);
    EXPECT_NE(controller_.layerForNote(n)->contents(), plain->CGImage());
    controller_.unhighlightLayerOfNote(n);
    EXPECT_EQ(controller_.layerForNote(n)->contents(), plain->CGImage());
    auto copy = n->copy();
    EXPECT_EQ(copy->annotation, n->annotation);
    EXPECT_EQ(controller_.layerForNote(copy), nullptr);  // notes are matched by identity
}

}  // namespace
