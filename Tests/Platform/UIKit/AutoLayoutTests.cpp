/*
 * Checks that layout constraints turn into the expected view frames, from parsing visual formats
 * to solving, re-solving and reuse. Most tests build a small view tree, add constraints, force a
 * layout pass and compare frames with numbers worked out by hand or with a second tree built
 * afresh. The later tests look at the engine itself: how large its solver grows, whether it has
 * news to take in, and which engine a view belongs to. Frames are read after a layout pass,
 * because changing a constraint or a text does not by itself move a view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Foundation/NSException.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIButton.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UILayoutEngine.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIViewController.h"
#include "ViewTestSupport.h"

namespace {

// Marks a frame field that a case leaves open. NaN compares unequal even to itself, so expectFrame
// has to look for it with isnan; passed on to EXPECT_NEAR it would fail against every value.
constexpr double unchecked = std::numeric_limits<double>::quiet_NaN();

// Mask translation is switched off because the constraints made from the mask would pin the view
// to its current frame and compete with the ones a test adds.
std::shared_ptr<UIView> constrainedView() {
    auto v = std::make_shared<UIView>();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    return v;
}

// The font is fixed so that two labels with the same text measure alike; tests compare with
// intrinsicContentSize instead of literal text widths.
std::shared_ptr<UILabel> constrainedLabel(const std::string& text) {
    auto l = std::make_shared<UILabel>();
    l->setFont(UIFont::systemFontOfSize(14));
    l->setText(text);
    l->setTranslatesAutoresizingMaskIntoConstraints(false);
    return l;
}

// Compares field by field, with index 0 to 3 standing for x, y, width and height in the failure
// message. The tolerance of 1e-6 absorbs rounding in the solver while still telling half-point
// positions apart.
void expectFrame(const UIView& v, CGRect expected, const std::string& what) {
    const CGRect f = v.frame();
    const double got[] = {f.origin.x, f.origin.y, f.size.width, f.size.height};
    const double want[] = {expected.origin.x, expected.origin.y, expected.size.width, expected.size.height};
    for (int i = 0; i < 4; ++i)
        if (!std::isnan(want[i])) {
            EXPECT_NEAR(got[i], want[i], 1e-6) << what << " field " << i << ": " << NSStringFromCGRect(f);
        }
}

// A 320 x 100 container with subviews "a", "b" and "c" laid out by constraints.
struct Container {
    std::shared_ptr<UIView> root = viewWith(CGRectMake(0, 0, 320, 100));
    std::shared_ptr<UIView> a = constrainedView(), b = constrainedView(), c = constrainedView();
    // Built from a, b and c, so it has to stay declared after them: members are initialised in
    // declaration order.
    Value views = Value::dictionary({{"a", Value(a)}, {"b", Value(b)}, {"c", Value(c)}});
    // The views join root before any format is parsed, because "|" in a format stands for the
    // superview and raises when there is none.
    Container() {
        root->addSubview(a);
        root->addSubview(b);
        root->addSubview(c);
    }
    // Everything goes onto root, also constraints that concern a single view, so tests can find
    // and remove them through root's own list.
    void add(const std::string& format, const Value& metrics = {}, NSLayoutFormatOptions options = 0) {
        root->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, options, metrics, views));
    }
    void layout() { root->layoutIfNeeded(); }
};

// Scale 1 makes one pixel one point, so the image's size is exactly the one asked for. Nothing is
// drawn, since only the size matters to layout.
std::shared_ptr<UIImage> imageOfSize(CGSize size) {
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

} // namespace

TEST(AutoLayoutVisualFormat, FormatsSolveIntoFrames) {
    // AuthorWidth is what remains of 320 after the other parts of its line: 5 + 40 + 76 = 121
    // leaves 199. The line is thus filled exactly and its required constraints agree.
    const Value metrics = Value::dictionary({{"ImageLeftInset", 15}, {"ImageWidth", 40}, {"ImageTopInset", 8},
                                             {"ImageHeight", 60}, {"HalfPixelSpace", 0.5}, {"Margin", 7.5}, {"Low", 200},
                                             {"AuthorLeftMargin", 5}, {"AuthorWidth", 320 - 121}, {"AuthorRightMargin", 40},
                                             {"DateWidth", 76}, {"AuthorBottomMargin", 1}, {"DateBottomMargin", 1}});
    struct Case {
        const char* name;
        std::vector<std::string> formats;
        // Direction options decide which edge a horizontal format starts from. Right to left,
        // "|-10-[a(20)]-10-[b(20)]" puts a at 320 - 10 - 20 = 290 and b at 290 - 10 - 20 = 260.
        NSLayoutFormatOptions options;
        // Expected frames, with unchecked where the formats leave a value open. A gap of ">=4,<=6"
        // allows several positions for b, so that case checks b's width but not its x.
        CGRect a, b;
    };
    // In the first case the standard spacing is 20 at the superview's edges and 8 between
    // siblings: 320 - 20 - 8 - 20 = 272, so each view gets 136 and b starts at 20 + 136 + 8 = 164.
    // In the centred case a spans y 20 to 60, its centre is 40, and b with height 10 starts at 35.
    // The wish for 300 at priority 200 ends at 80, the required upper bound.
    const Case cases[] = {
        {"standard spacing and equal widths", {"H:|-[a]-[b(==a)]-|", "V:|-10-[a(30)]", "V:|-10-[b(30)]"}, 0, {20, 10, 136, 30}, {164, 10, 136, 30}},
        {"metrics and explicit spacing",
         {"H:|-(ImageLeftInset)-[a(ImageWidth)]", "H:[a]-10-[b]-15-|", "V:|-(ImageTopInset)-[a(ImageHeight)]-(>=5)-|", "V:|[b(20)]"},
         0, {15, 8, 40, 60}, {65, 0, 240, 20}},
        {"flush edges and a vertical format", {"|[a]|", "V:|-5-[a]-5-|", "H:|-0-[b]-0-|", "V:[b(HalfPixelSpace)]-(HalfPixelSpace)-|"}, 0,
         {0, 5, 320, 90}, {0, 99, 320, 0.5}},
        {"a spacing at least, below a fixed view",
         {"V:|-10-[a(20)]", "V:[a]-6-[b(>=0)]-(>=0)-|", "V:[b(30@Low)]", "H:|[a(10)]", "H:|[b(10)]"}, 0, {0, 10, 10, 20}, {0, 36, 10, 30}},
        {"several predicates bound a weaker wish",
         {"H:|-10-[a(>=50,<=80)]-(>=10)-|", "H:[a(300@200)]", "V:|[a(10)]", "H:[a]-(>=4,<=6)-[b(5)]", "V:|[b(1)]"}, 0,
         {10, 0, 80, 10}, {unchecked, 0, 5, 1}},
        {"alignment option centres across the format",
         {"V:|-20-[a(40)]", "H:|-(Margin@999)-[a(50)]-5-[b(10)]", "V:[b(10)]"}, NSLayoutFormatAlignAllCenterY, {7.5, 20, 50, 40},
         {62.5, 35, 10, 10}},
        {"a line filled exactly by widths and margins",
         {"H:|-(AuthorLeftMargin)-[a(AuthorWidth)]-(AuthorRightMargin)-[b(DateWidth)]|", "V:[a(20)]-(AuthorBottomMargin)-|",
          "V:[b(20)]-(DateBottomMargin)-|"},
         0, {5, 79, 199, 20}, {244, 79, 76, 20}},
        {"left to right direction", {"H:|-10-[a(20)]-10-[b(20)]"}, NSLayoutFormatDirectionLeftToRight, {10, unchecked, 20, unchecked}, {40, unchecked, 20, unchecked}},
        {"right to left direction", {"H:|-10-[a(20)]-10-[b(20)]"}, NSLayoutFormatDirectionRightToLeft, {290, unchecked, 20, unchecked},
         {260, unchecked, 20, unchecked}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new container for each case keeps the constraints of one case from taking part in the
        // next.
        Container box;
        for (const std::string& format : c.formats) {
            // Alignment applies to the formats across its direction only.
            const bool horizontal = format.rfind("V:", 0) != 0;
            // A format without "V:" counts as horizontal, also one that begins with "|". For
            // vertical formats the mask strips the alignment bits and keeps the direction bits,
            // because aligning along a format's own direction raises an exception.
            box.add(format, metrics, horizontal ? c.options : (c.options & NSLayoutFormatDirectionMask));
        }
        box.layout();
        expectFrame(*box.a, c.a, "a");
        expectFrame(*box.b, c.b, "b");
        // Only required constraints that had to give way are expected in this list. The unmet
        // 300@200 wish is not among them, so the list stays empty in that case too.
        EXPECT_TRUE(box.root->brokenConstraints().empty());
    }
}

TEST(AutoLayoutVisualFormat, ListRowFormatsPlaceTheRow) {
    // The formats a list row uses, with its metrics; labels bring their intrinsic sizes.
    auto row = viewWith(CGRectMake(0, 0, 320, 80));
    auto image = constrainedView();
    auto title = constrainedLabel("Title");
    auto actors = constrainedLabel("Actors");
    auto genres = constrainedLabel("Drama");
    auto separator = constrainedView();
    // All views become children of the row before the formats are parsed, since several formats
    // refer to the row through "|".
    for (auto& v : std::vector<std::shared_ptr<UIView>>{image, title, actors, genres, separator}) row->addSubview(v);
    const Value views = Value::dictionary(
        {{"image", Value(image)}, {"title", Value(title)}, {"actors", Value(actors)}, {"genres", Value(genres)}, {"separator", Value(separator)}});
    const Value metrics = Value::dictionary({{"ImageLeftInset", 10}, {"ImageTopInset", 10}, {"ImageWidth", 40}, {"ImageHeight", 60},
                                             {"SeparatorLeftInset", 60}, {"HalfPixelSpace", 0.5}});
    for (const char* format :
         {"H:|-(ImageLeftInset)-[image(ImageWidth)]", "H:|-(SeparatorLeftInset)-[separator]-0-|", "H:[image]-10-[title]-15-|",
          "H:[image]-10-[actors]-(>=15)-|", "H:[image]-10-[genres(>=0@1)]", "H:[genres]-(>=15@500)-|",
          "V:|-(ImageTopInset)-[image(ImageHeight)]-(>=5)-|", "V:[title][actors]", "V:[actors(>=15)]",
          "V:[actors]-(HalfPixelSpace)-[genres(>=0)]-(>=0)-|", "V:[separator(HalfPixelSpace)]-(HalfPixelSpace)-|", "V:|-10-[title]"})
        row->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, metrics, views));
    row->layoutIfNeeded();
    // Text sizes depend on the font, so the expectations below are built from the measured sizes
    // and only the insets are literal.
    const CGSize titleSize = title->intrinsicContentSize(), actorsSize = actors->intrinsicContentSize();
    const CGSize genresSize = genres->intrinsicContentSize();
    expectFrame(*image, {10, 10, 40, 60}, "image");
    // The width is 320 - 60 = 260. Half a point of height over half a point of space puts the top
    // at 80 - 0.5 - 0.5 = 79.
    expectFrame(*separator, {60, 79, 260, 0.5}, "separator");
    // The title is pinned on both sides, so it is stretched beyond its text: it starts at 10 + 40
    // + 10 = 60 and ends at 320 - 15 = 305, which gives 245.
    expectFrame(*title, {60, 10, 245, titleSize.height}, "title");
    // The right margin here is only a minimum, so the label keeps its text's width. Its height is
    // the larger of the required 15 and the text's own height.
    expectFrame(*actors, {60, 10 + titleSize.height, actorsSize.width, std::max<CGFloat>(15, actorsSize.height)}, "actors");
    // Placed from the solved frame of the label above, because that height depends on the font;
    // the 0.5 is the HalfPixelSpace between the two.
    expectFrame(*genres, {60, actors->frame().origin.y + actors->frame().size.height + 0.5, genresSize.width, genresSize.height},
                "genres");
}

TEST(AutoLayoutVisualFormat, MalformedFormatsRaiseWithTheProblemAndPlace) {
    auto orphan = constrainedView();
    Container box;
    Value views = box.views;
    // This view is in the dictionary but has no superview, so looking up its name works and only
    // the "|" in its format can fail.
    views.set("orphan", Value(orphan));
    const Value metrics = Value::dictionary({{"gap", 10}, {"word", "ten"}});
    const struct {
        const char* format;
        const char* problem;
    } cases[] = {
        {"", "Expected a view"},
        {"H:|-[a", "Expected a ']' to close the view"},
        {"H:[missing]", "missing is not a key in the views dictionary."},
        {"H:|-(Unknown)-[a]", "Unknown is not a key in the metrics dictionary."},
        {"H:|-(word)-[a]", "The metric word is not a number."},
        {"H:[a]-(>=10@2000)-[b]", "A priority must be between 1 and 1000"},
        {"H:[a]-10[b]", "Expected a '-' to end the connection"},
        {"H:[a(=10)]", "Expected a relation"},
        {"H:|-[orphan]", "doesn't have a superview"},
        {"H:[a]|-[b]", "Expected the end of the format"},
        {"H:[a]-(gap,)-[b]", "Expected a number or a metric name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        try {
            NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(c.format, 0, metrics, views);
            // Reached only when parsing returned normally. It records the failure without ending
            // the test, so the remaining formats are still tried.
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInvalidArgumentException);
            // Finding the text at position 0 makes this a prefix test. The checks after it look
            // for the specific problem and for the format echoed back, so a reason that names the
            // wrong cause fails as well.
            EXPECT_EQ(e.reason().rfind("Unable to parse constraint format: \n", 0), 0u) << e.reason();
            EXPECT_NE(e.reason().find(c.problem), std::string::npos) << e.reason();
            EXPECT_NE(e.reason().find(std::string(c.format) + " \n"), std::string::npos) << e.reason();
        }
    }
    // Alignment along the format's own direction is refused.
    EXPECT_THROW(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views("H:[a][b]", NSLayoutFormatAlignAllLeft, {}, views),
                 NSException);
}

TEST(AutoLayoutConstraints, ExplicitConstraintsActivationAndConstantChanges) {
    Container box;
    box.root->setFrame(CGRectMake(0, 0, 200, 100));
    using C = NSLayoutConstraint;
    auto centerX = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box.a, NSLayoutAttributeCenterX, NSLayoutRelationEqual, box.root, NSLayoutAttributeCenterX, 1, 0);
    // The multiplier scales the other item's attribute: root's centre is at 50, so a's centre goes
    // to 25. With a height of 20 that gives a top of 15.
    auto centerY = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box.a, NSLayoutAttributeCenterY, NSLayoutRelationEqual, box.root, NSLayoutAttributeCenterY, 0.5, 0);
    auto width = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box.a, NSLayoutAttributeWidth, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, 40);
    // An item may be related to itself. The height is half the width, so it follows when the
    // width's constant changes: 40 gives 20, and 60 gives 30.
    auto height = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box.a, NSLayoutAttributeHeight, NSLayoutRelationEqual, box.a, NSLayoutAttributeWidth, 0.5, 0);
    // b sits under a, its leading edge on a's trailing edge, as wide as the rest.
    auto below = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box.b, NSLayoutAttributeTop, NSLayoutRelationEqual, box.a, NSLayoutAttributeBaseline, 1, 5);
    auto leading = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box.b, NSLayoutAttributeLeading, NSLayoutRelationEqual, box.a, NSLayoutAttributeTrailing, 1, 0);
    auto trailing = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box.b, NSLayoutAttributeRight, NSLayoutRelationEqual, box.root, NSLayoutAttributeRight, 1, 0);
    auto bHeight = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box.b, NSLayoutAttributeHeight, NSLayoutRelationGreaterThanOrEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, 10);
    bHeight->setIdentifier("b-height");
    // Activation finds the view that holds each constraint: the nearest one that contains both
    // items. A constraint on one view alone, such as width or height, lands on that view, while
    // those between a and root or between a and b land on root.
    C::activateConstraints({centerX, centerY, width, height, below, leading, trailing, bHeight});
    EXPECT_EQ(centerX->ownerView(), box.root.get());
    EXPECT_EQ(width->ownerView(), box.a.get());
    EXPECT_EQ(height->ownerView(), box.a.get());
    EXPECT_TRUE(bHeight->isActive());
    EXPECT_NE(bHeight->description().find("'b-height'"), std::string::npos);
    box.layout();
    // The centre is 100 and the width 40, so a starts at 80. A plain view's baseline is its bottom
    // edge, 35 here, so b's top is 35 + 5 = 40. Its height has only a lower bound and is left
    // unchecked.
    expectFrame(*box.a, {80, 15, 40, 20}, "a");
    expectFrame(*box.b, {120, 40, 80, unchecked}, "b");

    centerX->setConstant(30);
    width->setConstant(60);
    // Changing the constants is enough, without removing and adding the constraints. The centre
    // moves to 130 and the width to 60, so a starts at 100 and ends at 160, where b begins with 40
    // points left.
    box.layout();
    expectFrame(*box.a, {100, 10, 60, 30}, "a after constants");
    expectFrame(*box.b, {160, 45, 40, unchecked}, "b after constants");

    // The centre has to go before the left edge is pinned; with the width fixed, both together
    // would ask for two different positions.
    C::deactivateConstraints({centerX});
    EXPECT_FALSE(centerX->isActive());
    auto left = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        box.a, NSLayoutAttributeLeft, NSLayoutRelationEqual, box.root, NSLayoutAttributeLeft, 1, 4);
    left->setActive(true);
    box.layout();
    expectFrame(*box.a, {4, 10, 60, 30}, "a pinned left");
    // Root still holds the vertical centre, b's top, leading and right ties and the new left edge.
    // The three size constraints belong to a and b and are not counted here.
    EXPECT_EQ(box.root->constraints().size(), 5u);
}

// Attributes can be related only when they are of one kind: a size does not pair with a position,
// nor a vertical edge with a horizontal one. A position also needs a second item to be measured
// from, and the first item is always required.
TEST(AutoLayoutConstraints, InvalidConstraintsRaise) {
    auto a = constrainedView(), b = constrainedView();
    using C = NSLayoutConstraint;
    EXPECT_THROW(C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
                     a, NSLayoutAttributeWidth, NSLayoutRelationEqual, b, NSLayoutAttributeLeft, 1, 0),
                 NSException);
    EXPECT_THROW(C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
                     a, NSLayoutAttributeTop, NSLayoutRelationEqual, b, NSLayoutAttributeLeading, 1, 0),
                 NSException);
    EXPECT_THROW(C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
                     a, NSLayoutAttributeLeft, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, 10),
                 NSException);
    EXPECT_THROW(C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
                     nullptr, NSLayoutAttributeWidth, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, 10),
                 NSException);
    // Items with no common ancestor: logged, not activated.
    auto apart = C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        a, NSLayoutAttributeLeft, NSLayoutRelationEqual, b, NSLayoutAttributeLeft, 1, 0);
    // Neither view has a superview, so no view could hold the constraint. This shows up only on
    // activation; creating it succeeds, because views may still be added to a tree in between.
    apart->setActive(true);
    EXPECT_FALSE(apart->isActive());
}

TEST(AutoLayoutConstraints, ConflictingRequiredConstraintIsBrokenAndComesBackWhenFree) {
    Container box;
    box.add("V:|[a(10)]");
    box.add("H:|-10-[a(100)]");
    auto conflicting = NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views("H:[a(50)]", 0, {}, box.views);
    // Both widths are required and cannot hold together. The one added later is the one given up,
    // so a stays 100 wide and the layout still completes.
    box.root->addConstraints(conflicting);
    box.layout();
    expectFrame(*box.a, {10, 0, 100, 10}, "a keeps the first width");
    ASSERT_EQ(box.root->brokenConstraints().size(), 1u);
    // Compares the object itself, so the list is known to report the constraint that was added and
    // not an equal one.
    EXPECT_EQ(box.root->brokenConstraints()[0], conflicting[0]);

    // The layout goes on with later changes; removing the other width lets the broken one hold.
    for (const auto& c : box.root->constraints())
        if (c->firstAttribute() == NSLayoutAttributeWidth && c->constant() == 100) {
            box.root->removeConstraint(c);
            // The loop stops right after the removal, so it does not go on walking a list that has
            // just changed.
            break;
        }
    box.layout();
    // The broken constraint was never taken off root, so it takes part in the next pass without
    // being added again.
    expectFrame(*box.a, {10, 0, 50, 10}, "a takes the freed width");
    EXPECT_TRUE(box.root->brokenConstraints().empty());
}

TEST(AutoLayoutIntrinsicSize, HuggingAndCompressionResistanceShareTheRow) {
    auto root = viewWith(CGRectMake(0, 0, 400, 50));
    auto first = constrainedLabel("Short"), second = constrainedLabel("A somewhat longer title");
    root->addSubview(first);
    root->addSubview(second);
    const Value views = Value::dictionary({{"first", Value(first)}, {"second", Value(second)}});
    for (const char* format : {"H:|-10-[first]-8-[second]-10-|", "V:|[first]", "V:|[second]"})
        root->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, {}, views));
    const CGSize w1 = first->intrinsicContentSize(), w2 = second->intrinsicContentSize();
    ASSERT_GT(w1.width, 0);
    // The fixed spacings add up to 10 + 8 + 10 = 28. The row must have room to spare here, or the
    // hugging check below would be testing compression instead.
    ASSERT_LT(w1.width + w2.width, 400 - 28);

    // Room to spare: the view that hugs harder keeps its size, the other takes the rest.
    first->setContentHuggingPriority_forAxis(251, UILayoutConstraintAxisHorizontal);
    root->layoutIfNeeded();
    expectFrame(*first, {10, 0, w1.width, w1.height}, "first hugs");
    // It starts after the left margin, the first label and the gap, 10 + w1 + 8, and takes what
    // remains of 400 once the 28 points of spacing and w1 are gone.
    expectFrame(*second, {18 + w1.width, 0, 400 - 28 - w1.width, w2.height}, "second stretches");

    // Too little room: the view that resists less gives way.
    root->setFrame(CGRectMake(0, 0, w1.width + w2.width / 2 + 28, 50));
    // The new row width leaves second exactly half its text width, provided first keeps all of its
    // own. Lowering second to 749, just below the usual 750, decides which of the two labels is
    // squeezed.
    second->setContentCompressionResistancePriority_forAxis(749, UILayoutConstraintAxisHorizontal);
    root->layoutIfNeeded();
    expectFrame(*first, {10, 0, w1.width, unchecked}, "first keeps its size");
    expectFrame(*second, {unchecked, 0, w2.width / 2, unchecked}, "second is compressed");

    // A new text is a new intrinsic size.
    first->setText("Short, now somewhat longer");
    // The longer text takes its room from second, which still resists less, so first again gets
    // its full width although the row did not grow.
    root->layoutIfNeeded();
    EXPECT_NEAR(first->frame().size.width, first->intrinsicContentSize().width, 1e-6);
    EXPECT_GT(first->frame().size.width, w1.width);
}

TEST(AutoLayoutIntrinsicSize, ImagesButtonsAndFittingSize) {
    auto cell = viewWith(CGRectMake(0, 0, 300, 300));
    auto image = std::make_shared<UIImageView>(CGRectZero);
    image->setImage(imageOfSize({30, 20}));
    image->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setTitle_forState("Play", UIControlStateNormal);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    cell->addSubview(image);
    cell->addSubview(button);
    const Value views = Value::dictionary({{"image", Value(image)}, {"button", Value(button)}});
    // The button has no right margin, so it does not determine the fitting width; the image view,
    // pinned on both sides, does.
    for (const char* format : {"H:|-10-[image]-10-|", "V:|-5-[image]-8-[button]-5-|", "H:|-10-[button]"})
        cell->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, {}, views));
    const CGSize buttonSize = button->intrinsicContentSize();
    ASSERT_GT(buttonSize.width, 0);
    // The button hugs its height harder, so the image view takes the spare height.
    button->setContentHuggingPriority_forAxis(251, UILayoutConstraintAxisVertical);

    // Measures the smallest size the constraints allow without using the cell's own 300 x 300. The
    // width is 10 + 30 + 10 = 50, and the height is the image's 20 and the button's height plus 5
    // + 8 + 5 = 18.
    CGSize fitting = cell->systemLayoutSizeFittingSize(UILayoutFittingCompressedSize);
    EXPECT_NEAR(fitting.width, 50, 1e-6);
    EXPECT_NEAR(fitting.height, 20 + buttonSize.height + 18, 1e-6);
    cell->layoutIfNeeded();
    // The button's bottom is 5 points above the edge at 300, so its top is at 295 less its height.
    // The image view gets the rest, 300 - 18 less that height.
    expectFrame(*button, {10, 295 - buttonSize.height, buttonSize.width, buttonSize.height}, "button");
    // The fitting pass leaves the frames alone; the real pass stretches the image view.
    expectFrame(*image, {10, 5, 280, 282 - buttonSize.height}, "image");

    // Replacing the image changes the image view's intrinsic size, and the next measurement has to
    // see it although the constraints are the same: 60 + 20 = 80 wide.
    image->setImage(imageOfSize({60, 40}));
    fitting = cell->systemLayoutSizeFittingSize(UILayoutFittingCompressedSize);
    EXPECT_NEAR(fitting.width, 80, 1e-6);
    EXPECT_NEAR(fitting.height, 40 + buttonSize.height + 18, 1e-6);

    // A view measured by itself brings its own intrinsic size.
    auto label = constrainedLabel("Alone");
    // There are no constraints around the label, so even the expanded target does not enlarge it.
    fitting = label->systemLayoutSizeFittingSize(UILayoutFittingExpandedSize);
    EXPECT_NEAR(fitting.width, label->intrinsicContentSize().width, 1e-6);
    EXPECT_NEAR(fitting.height, label->intrinsicContentSize().height, 1e-6);
}

TEST(AutoLayoutAutoresizing, MasksTranslateLikeAutoresizing) {
    // A view that takes part in constraint layout with its mask keeps the frame autoresizing would
    // give it; a view constrained next to it follows.
    const UIViewAutoresizing masks[] = {
        UIViewAutoresizingNone,
        UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin,
        UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin,
        UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleRightMargin |
            UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleHeight,
        UIViewAutoresizingFlexibleHeight | UIViewAutoresizingFlexibleTopMargin,
    };
    for (UIViewAutoresizing mask : masks) {
        SCOPED_TRACE(mask);
        // The reference tree has no constraints, so its child is moved by plain autoresizing. The
        // second tree starts with the same frames and mask but takes part in constraint layout,
        // and its child must end up in the same place.
        auto plain = viewWith(CGRectMake(0, 0, 200, 100));
        auto plainChild = viewWith(CGRectMake(30, 10, 100, 30));
        plainChild->setAutoresizingMask(mask);
        plain->addSubview(plainChild);
        plain->setFrame(CGRectMake(0, 0, 320, 160));

        auto root = viewWith(CGRectMake(0, 0, 200, 100));
        auto child = viewWith(CGRectMake(30, 10, 100, 30));
        child->setAutoresizingMask(mask);
        auto follower = constrainedView();
        root->addSubview(child);
        root->addSubview(follower);
        const Value views = Value::dictionary({{"child", Value(child)}, {"follower", Value(follower)}});
        // Both formats hang the follower on the child's edges and say nothing about the child
        // itself. What places the child is its mask alone.
        for (const char* format : {"V:[child]-5-[follower(10)]", "H:[child]-(7)-[follower(5)]"})
            root->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, {}, views));
        root->layoutIfNeeded();
        expectFrame(*child, {30, 10, 100, 30}, "child before");
        // The child ends at x 130 and y 40, so the follower starts at 130 + 7 = 137 and 40 + 5 =
        // 45.
        expectFrame(*follower, {137, 45, 5, 10}, "follower before");

        root->setFrame(CGRectMake(0, 0, 320, 160));
        root->layoutIfNeeded();
        // With a flexible width and bottom margin, for example, the 120 extra points all go to the
        // width: the child becomes 220 wide at x 30, and the follower moves to 30 + 220 + 7 = 257.
        expectFrame(*child, plainChild->frame(), "child after");
        const CGRect c = child->frame();
        expectFrame(*follower, {c.origin.x + c.size.width + 7, c.origin.y + c.size.height + 5, 5, 10}, "follower after");

        // Moving the view by hand gives new autoresizing constraints.
        child->setFrame(CGRectMake(1, 2, 3, 4));
        root->layoutIfNeeded();
        expectFrame(*child, {1, 2, 3, 4}, "child moved");
        // The hand-set frame ends at x 4 and y 6; adding the gaps of 7 and 5 gives 11 both ways.
        // The frame must not spring back to the one derived earlier.
        expectFrame(*follower, {11, 11, 5, 10}, "follower follows");
    }
}

namespace {
class UpdatingView : public UIView {
public:
    using UIView::UIView;
    int updates = 0;
    CGFloat width = 40;
    std::shared_ptr<UIView> inner = constrainedView();
    // Holds exactly the constraints the last update added, so that the next one can take those out
    // and leave the vertical ones alone.
    std::vector<NSLayoutConstraintRef> horizontal;
    void updateConstraints() override {
        ++updates;
        // The subview is attached on the first update and before the formats are parsed, since "|"
        // needs its superview. Later updates find it in place.
        if (!inner->superview()) addSubview(inner);
        // Without this, the old width would stay required beside the new one and the two would
        // conflict. On the first update the list is empty and nothing is removed.
        removeConstraints(horizontal);
        const Value views = Value::dictionary({{"inner", Value(inner)}});
        horizontal = NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(
            "H:|[inner(w)]", 0, Value::dictionary({{"w", width}}), views);
        addConstraints(horizontal);
        // The vertical constraints do not depend on width, so they are added once. Adding them on
        // every update would pile up equal copies.
        if (updates == 1)
            addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views("V:|[inner]|", 0, {}, views));
    }
};
} // namespace

TEST(AutoLayoutConstraints, UpdateConstraintsRunsWhenAskedBeforeTheLayout) {
    ViewFixture f({320, 480});
    auto v = std::make_shared<UpdatingView>(CGRectMake(0, 0, 100, 50));
    f.window->addSubview(v);
    v->setNeedsUpdateConstraints();
    EXPECT_TRUE(v->needsUpdateConstraints());
    f.window->layoutIfNeeded();
    EXPECT_EQ(v->updates, 1);
    EXPECT_FALSE(v->needsUpdateConstraints());
    expectFrame(*v->inner, {0, 0, 40, 50}, "first pass");

    // A pass without a request must not call updateConstraints again, so the count stays at 1.
    f.window->layoutIfNeeded();
    EXPECT_EQ(v->updates, 1);
    v->width = 70;
    // width is a plain field that the view does not watch. The new value reaches the constraints
    // only through this request and the update that follows it.
    v->setNeedsUpdateConstraints();
    f.window->renderIfNeeded();  // rendering lays the window out
    EXPECT_EQ(v->updates, 2);
    expectFrame(*v->inner, {0, 0, 70, 50}, "second pass");
}

TEST(AutoLayoutConstraints, NestedContainersGuidesAndRemovedViews) {
    ViewFixture f({320, 480});
    auto container = constrainedView();
    auto child = constrainedView();
    auto guide = std::make_shared<UILayoutGuide>();
    auto other = constrainedView();
    f.window->addSubview(container);
    container->addSubview(child);
    container->addSubview(other);
    container->addLayoutGuide(guide);
    const Value views = Value::dictionary({{"container", Value(container)}, {"child", Value(child)}, {"other", Value(other)}});
    // The container is placed by constraints on the window and its contents by constraints on the
    // container, so one pass has to solve across both levels. Frames stay relative to the
    // superview: the child's x is 10, not 30.
    f.window->addConstraints(
        NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views("H:|-20-[container]-20-|", 0, {}, views));
    f.window->addConstraints(
        NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views("V:|-40-[container(100)]", 0, {}, views));
    container->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views("H:|-10-[child]-10-|", 0, {}, views));
    using C = NSLayoutConstraint;
    container->addConstraints({
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(guide, NSLayoutAttributeTop, NSLayoutRelationEqual,
                                                                                       container, NSLayoutAttributeTop, 1, 10),
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(guide, NSLayoutAttributeHeight, NSLayoutRelationEqual,
                                                                                       nullptr, NSLayoutAttributeNotAnAttribute, 1, 20),
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(guide, NSLayoutAttributeLeading, NSLayoutRelationEqual,
                                                                                       container, NSLayoutAttributeLeading, 1, 0),
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(guide, NSLayoutAttributeWidth, NSLayoutRelationEqual,
                                                                                       container, NSLayoutAttributeWidth, 0.5, 0),
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(child, NSLayoutAttributeTop, NSLayoutRelationEqual,
                                                                                       guide, NSLayoutAttributeBottom, 1, 0),
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(child, NSLayoutAttributeBottom, NSLayoutRelationEqual,
                                                                                       container, NSLayoutAttributeBottom, 1, -5),
        C::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(other, NSLayoutAttributeLeft, NSLayoutRelationEqual,
                                                                                       child, NSLayoutAttributeLeft, 1, 0),
    });
    f.window->layoutIfNeeded();
    expectFrame(*container, {20, 40, 280, 100}, "container");
    // The guide spans 10 to 30 within the container, so the child begins at 30. Its bottom is 5
    // above the container's 100, which leaves 65, and its width is 280 - 20 = 260.
    expectFrame(*child, {10, 30, 260, 65}, "child");
    EXPECT_EQ(guide->layoutFrame(), CGRectMake(0, 10, 140, 20));
    EXPECT_EQ(guide->owningView(), container.get());

    // Rotating the window lays everything out again.
    f.window->setFrame(CGRectMake(0, 0, 480, 320));
    f.window->layoutIfNeeded();
    // Only the window's width matters to these constraints: 480 - 40 = 440 for the container and
    // 440 - 20 = 420 for the child. The container's height is fixed at 100.
    expectFrame(*container, {20, 40, 440, 100}, "container rotated");
    expectFrame(*child, {10, 30, 420, 65}, "child rotated");

    // A removed view takes the constraints that tie it to the rest with it.
    const size_t before = container->constraints().size();
    child->removeFromSuperview();
    // The five are the child's left and right margins, its top on the guide, its bottom on the
    // container and the tie from other's left edge. The last names the child as its second item,
    // so both items have to be looked at.
    EXPECT_EQ(container->constraints().size(), before - 5);
    for (const auto& c : container->constraints()) {
        EXPECT_NE(c->firstItem(), child);
        EXPECT_NE(c->secondItem(), child);
    }
    f.window->layoutIfNeeded();
    expectFrame(*container, {20, 40, 440, 100}, "container after removal");
    EXPECT_TRUE(f.window->brokenConstraints().empty());
    container->removeLayoutGuide(guide.get());
    EXPECT_EQ(guide->owningView(), nullptr);
    f.window->layoutIfNeeded();

    // Moving a view to another superview leaves its old ties behind too; new ones place it.
    const size_t withOther = container->constraints().size();
    f.window->addSubview(other);
    EXPECT_EQ(container->constraints().size(), withOther);  // its tie to the child went with the child
    other->setTranslatesAutoresizingMaskIntoConstraints(false);
    f.window->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views("V:[container]-[other(10)]", 0, {}, views));
    f.window->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views("|[other(30)]", 0, {}, views));
    f.window->layoutIfNeeded();
    // The container ends at 40 + 100 = 140, and the standard gap between siblings is 8, so other
    // starts at 148.
    expectFrame(*other, {0, 148, 30, 10}, "other under the container");
    // Moving the view back below the container drops the ties held by the window, although both
    // views are still in the window's tree.
    container->addSubview(other);
    for (const auto& c : f.window->constraints()) {
        EXPECT_NE(c->firstItem(), other);
        EXPECT_NE(c->secondItem(), other);
    }
    f.window->layoutIfNeeded();
    EXPECT_TRUE(f.window->brokenConstraints().empty());
}

TEST(AutoLayoutConstraints, ViewControllerLayoutGuidesFollowTheBars) {
    ViewFixture f({320, 480});
    auto page = std::make_shared<UIViewController>();
    auto nav = std::make_shared<UINavigationController>(page);
    // The toolbar has to be shown, or the bottom guide would have no length in the first half of
    // the test.
    nav->setToolbarHidden(false);
    f.window->setRootViewController(nav);
    f.window->layoutIfNeeded();
    const UIViewRef& view = page->view();
    auto top = constrainedView();
    auto bottom = constrainedView();
    view->addSubview(top);
    view->addSubview(bottom);
    const Value views = Value::dictionary({{"topGuide", Value(page->topLayoutGuide())},
                                           {"bottomGuide", Value(page->bottomLayoutGuide())},
                                           {"top", Value(top)},
                                           {"bottom", Value(bottom)}});
    for (const char* format : {"V:[topGuide]-10-[top(50)]", "V:[bottom(20)][bottomGuide]", "H:|[top]|", "H:|[bottom]|"})
        view->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, {}, views));
    f.window->layoutIfNeeded();
    // The page extends under the status bar, the navigation bar and the toolbar.
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 320, 480));
    // The status bar's 20 points and the navigation bar's 44 make 64, so the view 10 below the
    // guide starts at 74. At the bottom the toolbar takes 44, and a view 20 high above it starts
    // at 480 - 44 - 20 = 416.
    EXPECT_EQ(page->topLayoutGuide()->length(), 64);
    EXPECT_EQ(page->bottomLayoutGuide()->length(), 44);
    EXPECT_EQ(page->topLayoutGuide()->layoutFrame(), CGRectMake(0, 0, 320, 64));
    expectFrame(*top, {0, 74, 320, 50}, "below the top guide");
    expectFrame(*bottom, {0, 416, 320, 20}, "above the bottom guide");

    nav->setNavigationBarHidden(true);
    nav->setToolbarHidden(true);
    // The constraints are the same as before; only the guides changed length. The top guide keeps
    // the status bar's 20 and the bottom one drops to 0, which moves the views to 30 and 460.
    f.window->layoutIfNeeded();
    EXPECT_EQ(page->topLayoutGuide()->length(), 20);
    EXPECT_EQ(page->bottomLayoutGuide()->length(), 0);
    expectFrame(*top, {0, 30, 320, 50}, "below the status bar");
    expectFrame(*bottom, {0, 460, 320, 20}, "on the bottom edge");
}

namespace {
// A list row laid out by constraints that it remakes each time it is configured, as reused rows do.
class ConstrainedRow : public UICollectionViewCell {
public:
    explicit ConstrainedRow(CGRect frame) : UICollectionViewCell(frame) {
        // The labels are converted to UIView pointers so that the braced list has one element
        // type. The members are declared further down but are already initialised when the
        // constructor's body runs.
        for (const std::shared_ptr<UIView>& v : {image, std::shared_ptr<UIView>(title), std::shared_ptr<UIView>(detail)})
            contentView()->addSubview(v);
    }
    void configure(int64_t item) {
        // A reused row still has the constraints of its former item. They all go before new ones
        // are added, or they would build up with each reuse.
        contentView()->removeConstraints(contentView()->constraints());
        // The texts vary with the item so that reuse really changes sizes: item 9 gets 9 % 7 + 1 =
        // 3 letters after "Title ". Every third item has an empty detail text.
        title->setText("Title " + std::string(size_t(item % 7) + 1, 'x'));
        detail->setText(item % 3 ? "Details" : "");
        const Value views = Value::dictionary({{"image", Value(image)}, {"title", Value(title)}, {"detail", Value(detail)}});
        std::vector<const char*> formats{"H:|-15-[image(40)]-10-[title]-(>=15)-|", "V:|-5-[image(60)]-(>=5)-|",
                                         "V:|-9-[title][detail(>=15)]", "H:[image]-10-[detail(>=0@1)]-(>=15@500)-|"};
        // Odd items carry one constraint more, so a row reused for an item of the other parity
        // also changes how many constraints it has.
        if (item % 2) formats.push_back("H:[title]-(>=4)-|");
        for (const char* format : formats)
            contentView()->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, {}, views));
    }
    std::shared_ptr<UIView> image = constrainedView();
    std::shared_ptr<UILabel> title = constrainedLabel(""), detail = constrainedLabel("");
};

// The same row, solved by an engine of its own.
class OwnLayoutRow : public ConstrainedRow {
public:
    // Only the engine differs; the views and formats are inherited, so the two kinds of row can be
    // compared frame by frame.
    explicit OwnLayoutRow(CGRect frame) : ConstrainedRow(frame) { setLaysOutConstraintsOnItsOwn(true); }
};

class ConstrainedRows : public UICollectionViewDataSource {
public:
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override { return 300; }
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* cv, const NSIndexPath& p) override {
        // The unchecked cast holds because addRowList registers either ConstrainedRow or a class
        // derived from it under this identifier.
        auto cell = std::static_pointer_cast<ConstrainedRow>(cv->dequeueReusableCellWithReuseIdentifier_forIndexPath("Row", p));
        cell->configure(p.item());
        return cell;
    }
};

// The rows' list filling the fixture's window, laid out once.
std::shared_ptr<UICollectionView> addRowList(ViewFixture& f, const std::shared_ptr<ConstrainedRows>& rows, bool ownLayout = false) {
    auto flow = std::make_shared<UICollectionViewFlowLayout>();
    flow->setItemSize(CGSizeMake(320, 70));
    flow->setMinimumLineSpacing(0);
    auto list = std::make_shared<UICollectionView>(CGRectMake(0, 0, 320, 480), flow);
    // The class is registered before the data source is set and the first layout runs, because
    // that layout already asks for cells by this identifier.
    if (ownLayout) list->registerClass_forCellWithReuseIdentifier<OwnLayoutRow>("Row");
    else list->registerClass_forCellWithReuseIdentifier<ConstrainedRow>("Row");
    list->setDataSource(rows);
    f.window->addSubview(list);
    f.window->layoutIfNeeded();
    return list;
}
} // namespace

TEST(AutoLayoutConstraints, ReusedRowsLeaveTheLayoutNoLarger) {
    // Rows that remake their constraints on reuse, scrolled top to bottom a frame at a time and
    // then back to the top at once, pass after pass: the rows that left are the ones reused, so
    // the list holds as many rows and the window's solver as much after every pass as after the
    // first.
    ViewFixture f({320, 480});
    auto rows = std::make_shared<ConstrainedRows>();
    auto list = addRowList(f, rows);
    std::vector<cassowary::Solver::Size> sizes;
    std::vector<size_t> rowViews;
    for (int pass = 0; pass < 3; ++pass) {
        list->setContentOffset({0, 0});
        // The 300 rows of 70 points make 21000, so in a window of 480 the offset runs up to 20520.
        // Steps of 20 are smaller than a row, so rows leave and enter gradually, as in a real
        // scroll.
        for (CGFloat y = 0; y <= list->maximumContentOffset().y; y += 20) {
            list->setContentOffset({0, y});
            list->layoutIfNeeded();
        }
        // Sampled at the same final offset in every pass, so the same items are on screen and the
        // sizes can be compared directly. Constraints left behind by reused rows would show up as
        // growth.
        sizes.push_back(f.window->layoutEngine()->solver().size());
        rowViews.push_back(list->subviews().size());
    }
    for (size_t pass = 1; pass < sizes.size(); ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass));
        EXPECT_EQ(rowViews[pass], rowViews[0]);
        EXPECT_EQ(sizes[pass].rows, sizes[0].rows);
        EXPECT_EQ(sizes[pass].variables, sizes[0].variables);
    }
    // The rows on screen are laid out by their own constraints.
    for (const auto& cell : list->visibleCells()) {
        auto row = std::static_pointer_cast<ConstrainedRow>(cell);
        expectFrame(*row->image, {15, 5, 40, 60}, "image");
        // The title follows the image, which ends at 15 + 40 = 55, by 10 points.
        EXPECT_NEAR(row->title->frame().origin.x, 65, 1e-6);
    }
    EXPECT_TRUE(f.window->brokenConstraints().empty());
}

TEST(AutoLayoutConstraints, ReusedRowsLayOutAsFreshOnes) {
    // A reused row takes out its constraints and puts in equal ones (which keep their place in the
    // solver) and new texts (whose sizes move in place): after scrolling down and jumping back,
    // every row on screen has the frames a row made and configured afresh in the window's engine
    // gets, whether the rows share the window's engine or each has its own.
    for (const bool ownLayout : {false, true}) {
    SCOPED_TRACE(ownLayout ? "rows laid out on their own" : "rows in the window's engine");
    ViewFixture f({320, 480});
    auto rows = std::make_shared<ConstrainedRows>();
    auto list = addRowList(f, rows, ownLayout);
    // The comparison rows live in a window of their own, as large as one row, so they do not add
    // anything to the list's engine.
    ViewFixture alone({320, 70});
    auto compare = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& path : list->indexPathsForVisibleItems()) {
            auto row = std::static_pointer_cast<ConstrainedRow>(list->cellForItemAtIndexPath(path));
            // A plain ConstrainedRow is used in both rounds. In the second one this also compares
            // a row's own engine with a window's engine.
            auto fresh = std::make_shared<ConstrainedRow>(CGRectMake(0, 0, 320, 70));
            alone.window->addSubview(fresh);
            fresh->configure(path.item());
            alone.window->layoutIfNeeded();
            SCOPED_TRACE("item " + std::to_string(path.item()));
            // These frames are relative to the row's content view, so it does not matter how far
            // the list is scrolled.
            expectFrame(*row->image, fresh->image->frame(), "image");
            expectFrame(*row->title, fresh->title->frame(), "title");
            expectFrame(*row->detail, fresh->detail->frame(), "detail");
            // The row is taken out again so that each comparison is solved with a single row in
            // that window.
            fresh->removeFromSuperview();
        }
    };
    // 1500 points are more than 21 rows, far more than the screen holds, so the visible rows have
    // been reused by the time they are compared.
    for (CGFloat y = 0; y <= 1500; y += 20) {
        list->setContentOffset({0, y});
        list->layoutIfNeeded();
    }
    compare("scrolled down");
    list->setContentOffset({0, 0});
    list->layoutIfNeeded();
    compare("back at the top");
    EXPECT_TRUE(f.window->brokenConstraints().empty());
    }
}

TEST(AutoLayoutConstraints, RowsLaidOutOnTheirOwnKeepTheWindowsEngineOutOfThem) {
    // Each row has an engine of its own; the window's knows nothing of the rows' views, and a
    // scroll that only moves rows re-solves none of them.
    ViewFixture f({320, 480});
    auto rows = std::make_shared<ConstrainedRows>();
    auto list = addRowList(f, rows, true);
    const UILayoutEngine* windowEngine = f.window->layoutEngine();
    for (const auto& cell : list->visibleCells()) {
        auto row = std::static_pointer_cast<ConstrainedRow>(cell);
        ASSERT_TRUE(row->layoutEngine());
        EXPECT_TRUE(row->layoutEngine()->takesPart(row->title.get()));
        // The window may have no engine at all when nothing in it needs one. That meets the
        // expectation too, and the null test comes first so that the pointer is not used.
        EXPECT_FALSE(windowEngine && windowEngine->takesPart(row->title.get()));
        expectFrame(*row->image, {15, 5, 40, 60}, "image");
    }
    auto first = std::static_pointer_cast<ConstrainedRow>(list->visibleCells().front());
    const UILayoutEngine* engine = first->layoutEngine();
    const auto before = engine->solver().size();
    // Only the origin changes. The row's inner constraints depend on its size, so its engine must
    // not see a reason to solve again.
    first->setFrame(CGRectOffset(first->frame(), 0, 5));
    EXPECT_FALSE(engine->needsUpdate());  // moved, not resized

    // A new width re-solves the row: the title's right margin follows the edge.
    first->title->setText(std::string(60, 'x'));
    // The 60 letters want far more than the 200 - 65 - 15 = 120 points available. The title is
    // therefore squeezed until its minimum margin of 15 holds exactly, which makes its right edge
    // predictable.
    first->setFrame(CGRectMake(0, 0, 200, 70));
    first->layoutIfNeeded();
    EXPECT_NEAR(CGRectGetMaxX(first->title->frame()), 200 - 15, 1e-6);
    // A new text and a new width change values in the solver and not its structure, so the number
    // of rows stays the same.
    EXPECT_EQ(engine->solver().size().rows, before.rows);

    // A conflict inside a row is reported by the window, which the row is part of.
    first->contentView()->addConstraint(NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        first->image, NSLayoutAttributeWidth, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, 41));
    f.window->layoutIfNeeded();
    // The new width of 41 conflicts with the 40 from the row's format. It was added later and is
    // the one given up, and the window's list includes it although the row's own engine found it.
    EXPECT_EQ(f.window->brokenConstraints().size(), 1u);
    expectFrame(*first->image, {15, 5, 40, 60}, "the image keeps its width");
}

namespace {
// A label that counts the frames it is given.
class FrameCountingLabel : public UILabel {
public:
    void setFrame(CGRect frame) override {
        // Counts every call, also one that sets the frame the label already has, so a needless
        // assignment by the engine can be noticed.
        ++frames;
        UILabel::setFrame(frame);
    }
    int frames = 0;
};

// A line laid out by an engine of its own: a label, and a second one 8 points after it.
struct OwnLine {
    std::shared_ptr<UIView> root = viewWith(CGRectMake(0, 0, 320, 40));
    std::shared_ptr<FrameCountingLabel> a = std::make_shared<FrameCountingLabel>(), b = std::make_shared<FrameCountingLabel>();
    // Passing false for layOut leaves the engine before its first pass, a state that one of the
    // tests below needs.
    explicit OwnLine(const std::string& text, bool layOut = true) {
        root->setLaysOutConstraintsOnItsOwn(true);
        for (const auto& label : {a, b}) {
            label->setFont(UIFont::systemFontOfSize(14));
            label->setTranslatesAutoresizingMaskIntoConstraints(false);
            root->addSubview(label);
        }
        a->setText(text);
        b->setText("Next");
        const Value views = Value::dictionary({{"a", Value(a)}, {"b", Value(b)}});
        for (const char* format : {"H:|-10-[a]-8-[b]", "V:|-5-[a]", "V:|-5-[b]"})
            root->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, {}, views));
        if (layOut) root->layoutIfNeeded();
    }
    // Builds a second line from scratch and compares both labels. The new line's second label
    // always reads "Next", so this is valid only while b still has that text.
    void expectAsFresh(const std::string& text) const {
        const OwnLine fresh(text);
        expectFrame(*a, fresh.a->frame(), "a");
        expectFrame(*b, fresh.b->frame(), "b");
    }
};
} // namespace

TEST(AutoLayoutConstraints, IntrinsicSizesAloneAreTakenInWithoutWalkingTheTree) {
    // A new text is news of one view's size: the pass looks at that view and lays out as a full
    // pass would; a size that stayed the same costs no solving and no frame.
    OwnLine line("Short");
    const UILayoutEngine* engine = line.root->layoutEngine();
    line.a->setText("A much longer text than before");
    // The engine keeps two kinds of news apart. A changed size leaves needsUpdate false, so no
    // full pass is due, while isUpToDate turns false because a solve is still owed.
    EXPECT_FALSE(engine->needsUpdate()) << "only a size is news";
    EXPECT_FALSE(engine->isUpToDate());
    line.root->layoutIfNeeded();
    EXPECT_TRUE(engine->isUpToDate());
    line.expectAsFresh("A much longer text than before");

    const int framesOfA = line.a->frames, framesOfB = line.b->frames;
    // The label announces a change, but its text measures the same. The counters taken just before
    // must not move, which shows that no frame was assigned again.
    line.a->invalidateIntrinsicContentSize();
    line.root->layoutIfNeeded();
    EXPECT_EQ(line.a->frames, framesOfA);
    EXPECT_EQ(line.b->frames, framesOfB);

    // A size change with other news (a constraint's constant) is taken in by the full pass.
    line.a->setText("Short");
    // Among the line's constants 10, 8, 5 and 5, only the left margin is 10, so the value is
    // enough to find it.
    for (const auto& c : line.root->constraints())
        if (c->constant() == 10) c->setConstant(20);
    line.root->layoutIfNeeded();
    EXPECT_NEAR(line.a->frame().origin.x, 20, 1e-6);
    EXPECT_NEAR(line.b->frame().origin.x, CGRectGetMaxX(line.a->frame()) + 8, 1e-6);

    // A label that changed and then left before the pass is not asked for its size.
    line.b->setText("Gone before the pass");
    // The removal and the reset drop the references the line holds to a label whose size change is
    // still pending. The next pass must not go back to it.
    line.b->removeFromSuperview();
    line.b.reset();
    line.root->layoutIfNeeded();
    EXPECT_TRUE(engine->isUpToDate());
}

TEST(AutoLayoutConstraints, FramesPutBackStandUntilTheNextChange) {
    // An owner that kept the frames of an earlier pass with the same inputs puts them back instead
    // of solving; they stand through passes with nothing new, and the next change lays out as a
    // fresh tree would, although the solver still held another layout.
    OwnLine line("Short");
    // The frames are recorded for the texts "Short" and "Next". They may be put back only once the
    // line has those same texts again.
    const CGRect shortA = line.a->frame(), shortB = line.b->frame();
    line.a->setText("A much longer text than before");
    line.root->layoutIfNeeded();
    // The longer text has to move b clearly, by more than 20 points, or the recorded frames could
    // not be told from the solved ones.
    ASSERT_GT(line.b->frame().origin.x, shortB.origin.x + 20);
    line.a->setText("Short");
    EXPECT_TRUE(line.root->layoutEngine()->placesByConstraints(line.a.get()));
    ASSERT_TRUE(UILayoutEngine::putBackFrames(*line.root, {{line.a.get(), shortA}, {line.b.get(), shortB}}));
    line.root->layoutIfNeeded();
    expectFrame(*line.a, shortA, "a put back");
    expectFrame(*line.b, shortB, "b put back");
    EXPECT_FALSE(line.root->layoutEngine()->isUpToDate()) << "the solver holds the longer text";
    // Asking for a layout brings no new input, so the pass must not overwrite the frames with the
    // solver's older result for the longer text.
    line.root->setNeedsLayout();
    line.root->layoutIfNeeded();
    expectFrame(*line.b, shortB, "b after a pass with nothing new");

    line.b->setText("Then");
    line.root->layoutIfNeeded();
    EXPECT_TRUE(line.root->layoutEngine()->isUpToDate());
    // Only b changed after the frames were put back, but the solve must also take in a's return to
    // "Short", which it had skipped. b's left edge is then where it was recorded: 10, plus a's
    // width, plus 8.
    EXPECT_NEAR(line.b->frame().origin.x, shortB.origin.x, 1e-6);
    EXPECT_EQ(line.a->text(), "Short");
    line.a->setText("Medium length");
    line.root->layoutIfNeeded();
    EXPECT_NEAR(line.b->frame().origin.x, CGRectGetMaxX(line.a->frame()) + 8, 1e-6);

    // Refused: before the engine's first pass, for a view placed by its mask, for a view under
    // another root.
    OwnLine unsolved("Short", false);
    // The view is placed by constraints, but this engine has not solved anything yet, so the call
    // is refused.
    EXPECT_FALSE(UILayoutEngine::putBackFrames(*unsolved.root, {{unsolved.a.get(), shortA}}));
    auto masked = viewWith(CGRectMake(0, 0, 10, 10));
    line.root->addSubview(masked);
    EXPECT_FALSE(UILayoutEngine::putBackFrames(*line.root, {{masked.get(), CGRectMake(1, 1, 10, 10)}}));
    // A refused call must leave the view as it was, so the frame that was offered does not appear
    // here.
    EXPECT_EQ(masked->frame(), CGRectMake(0, 0, 10, 10));
    EXPECT_FALSE(UILayoutEngine::putBackFrames(*line.root, {{unsolved.a.get(), shortA}}));
    EXPECT_FALSE(line.root->layoutEngine()->placesByConstraints(masked.get()));
}
