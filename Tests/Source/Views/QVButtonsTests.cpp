/*
 * Checks how three kinds of button and a gradient view look in their different states. Fades are
 * tested by stepping the media clock by hand and reading the alpha shown at that moment, so the
 * tests need not wait. For the cropping button, the identity of an image tells whether it was cut
 * again and its width tells for which size.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "Source/Views/UIKitTestImages.h"
#include "Views/QVCroppedBackgroundButton.h"
#include "Views/QVForegroundTouchHighlightedButton.h"
#include "Views/QVGradientView.h"
#include "Views/QVKnockoutButton.h"

namespace {

TEST(QVKnockoutButtonTest, PressingFadesUpAndReleasingKnocksOutAgain) {
    ViewFixture f({100, 100});
    auto button = QVKnockoutButton::easyTouchButtonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(40, 40, 20, 20));
    f.window->addSubview(button);
    EXPECT_FLOAT_EQ(button->alpha(), 0.4f);
    EXPECT_EQ(button->layer()->compositingFilter(), kCAFilterPlusD);
    // The button is 20 x 20, so 44 x 44 about its middle adds 12 points on all sides and reaches
    // from -12 to 32. The point at -10 is inside that, though outside the bounds.
    EXPECT_TRUE(button->pointInside_withEvent({-10, -10}, nullptr)) << "an easy-touch button answers for 44 x 44";
    EXPECT_EQ(button->charge(), 0);

    button->setHighlighted(true);
    EXPECT_TRUE(button->drawingAsSelected());
    EXPECT_EQ(button->layer()->compositingFilter(), "");
    // Half of a quarter-second fade from 0.4 to 1, whose midpoint is 0.7. The tolerance leaves
    // room for an easing curve.
    CAMediaClock::step(0.125);
    EXPECT_NEAR(shownAlpha(button.get()), 0.7, 0.15);
    // Together 0.255 seconds, just past the end of the fade.
    CAMediaClock::step(0.13);
    EXPECT_NEAR(shownAlpha(button.get()), 1, 1e-6);
    button->setHighlighted(false);
    CAMediaClock::step(0.25);
    // Were the way back as short as the way up, the alpha would already have reached 0.4 here.
    EXPECT_GT(shownAlpha(button.get()), 0.45) << "half a second back";
    CAMediaClock::step(0.26);
    EXPECT_NEAR(shownAlpha(button.get()), 0.4, 1e-6);

    button->setHidden(true);
    button->setSelected(true);
    // The clock is not stepped after the selection, so a fade that had just begun would still show
    // 0.4.
    EXPECT_NEAR(shownAlpha(button.get()), 1, 1e-6) << "hidden: at once";
}

TEST(QVCroppedBackgroundButtonTest, KeepsUncutImagesAndCutsThemToItsWidth) {
    ViewFixture f({300, 100});
    auto button = std::make_shared<QVCroppedBackgroundButton>(CGRectMake(0, 0, 100, 30));
    // 11 points wide is 5 + 1 + 5: between the side caps set below, one point is left to stretch.
    auto normal = solidImage({11, 30}, UIColor::blueColor());
    button->setCapInsets({0, 5, 0, 5});
    button->setBackgroundImage_forState(normal, UIControlStateNormal);
    // The two flags combine to 4 | 1 = 5, a state that gets a cut image but has no place where the
    // uncut one is kept.
    button->setBackgroundImage_forState(normal, UIControlStateSelected | UIControlStateHighlighted);
    EXPECT_EQ(button->normalImage(), normal);
    EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal)->size().width, 100);
    EXPECT_EQ(button->selectedImage(), nullptr) << "state 5 is cut but not kept";

    // Held to compare by identity: a new cut, even one of equal size, would be a different object.
    auto cut = button->backgroundImageForState(UIControlStateNormal);
    button->setFrame(CGRectMake(0, 0, 100, 44));
    button->setCapInsets({3, 5, 0, 5});
    EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal), cut) << "height and top inset do not recut";
    // Now the width changes. The normal image can be cut afresh from the kept original, while
    // state 5 has no original to go back to and stays at 100.
    button->setFrame(CGRectMake(0, 0, 160, 44));
    EXPECT_EQ(button->backgroundImageForState(UIControlStateNormal)->size().width, 160);
    EXPECT_EQ(button->backgroundImageForState(UIControlStateSelected | UIControlStateHighlighted)->size().width, 100)
        << "not kept, so not recut";
}

TEST(QVForegroundTouchHighlightedButtonTest, IndicatorShowsWhileTouchedAndFadesAfter) {
    ViewFixture f({200, 100});
    auto button = std::make_shared<QVForegroundTouchHighlightedButton>(CGRectMake(0, 0, 120, 60));
    f.window->addSubview(button);
    button->setImage_forState(solidImage({20, 20}, UIColor::redColor()), UIControlStateNormal);
    // With a title beside it the image is off the button's middle, so the check below can tell the
    // two centres apart.
    button->setTitle_forState("Go", UIControlStateNormal);
    button->layoutIfNeeded();
    const CGRect image = button->imageRectForContentRect(button->contentRectForBounds(button->bounds()));
    EXPECT_EQ(button->foregroundTouch()->center().x, CGRectGetMidX(image)) << "centred on the image";
    // The last subview is drawn on top, so the indicator covers both image and title.
    EXPECT_EQ(button->subviews().back(), button->foregroundTouch());
    button->setHighlighted(true);
    EXPECT_EQ(button->foregroundTouch()->alpha(), 1);
    button->setHighlighted(false);
    CAMediaClock::step(0.125);
    EXPECT_NEAR(shownAlpha(button->foregroundTouch().get()), 0.5, 0.3);
    // 0.125 + 0.13 is just over a quarter of a second, so the fade has ended and the value can be
    // compared exactly.
    CAMediaClock::step(0.13);
    EXPECT_EQ(shownAlpha(button->foregroundTouch().get()), 0);
}

TEST(QVGradientViewTest, ItsLayerIsAGradientLayer) {
    QVGradientView view(CGRectMake(0, 0, 10, 10));
    // The accessor must return the view's own backing layer, not a sublayer placed in it.
    EXPECT_EQ(view.gradientLayer(), dynamic_cast<CAGradientLayer*>(view.layer().get()));
}

}  // namespace
