#include "RottenTomatoesButton.h"

#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "RottenTomatoUtil.h"
#include "RottenTomatoes.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"

// The accessibility layer reads the score by name.
struct RottenTomatoesButtonRegistration {
    static objc::ClassBuilder<RottenTomatoesButton> registerClass() {
        auto builder = objc::registerClass<RottenTomatoesButton, UIView>("RottenTomatoesButton");
        builder.ivar("_rating", &RottenTomatoesButton::_rating);
        return builder;
    }
};
[[maybe_unused]] static const auto rottenTomatoesButtonRegistration = RottenTomatoesButtonRegistration::registerClass();

namespace {
// The title ends this far from the badge's right edge; the chevron follows it in that margin.
constexpr CGFloat kTitleRightMargin = 5;
constexpr CGFloat kIconSide = 13;
constexpr CGFloat kIconGap = 4;
}  // namespace

RottenTomatoesButton::RottenTomatoesButton(CGPoint origin, int32_t rating)
    : UIView(CGRectMake(origin.x, origin.y - 8, kWidth, kHeight)), _rating(rating) {
    button_ = PJRightSideButton::buttonWithType(UIButtonTypeSystem);
    button_->setTitle_forState(RottenTomatoUtil::percentStringForRating(rating), UIControlStateNormal);
    auto chevron = UIImage::imageNamed("chevron_9");
    button_->setImage_forState(chevron, UIControlStateNormal);
    button_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    button_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
    button_->setIsAccessibilityElement(false);
    button_->addTarget_action_forControlEvents(
        this, "openRottenTomatoes:", [this](UIControl&, UIEvent*) { openRottenTomatoes(); }, UIControlEventTouchUpInside);
    button_->setFrame(bounds());
    // A right-side button ends its title the image's width and 2 points before its content's right
    // edge (the image then follows 4 points after the title): let the content run past the badge so
    // the title itself ends kTitleRightMargin from the edge and the chevron stands in that margin.
    const CGFloat chevronWidth = chevron ? chevron->size().width : 0;
    button_->setContentEdgeInsets(UIEdgeInsets{0, 0, 0, kTitleRightMargin - chevronWidth - 2});
    addSubview(button_);

    const CGFloat t = button_->titleLabel()->sizeThatFits(bounds().size).width;
    rt_ = RottenTomatoUtil::imageViewForRating(rating);
    rt_->setContentMode(UIViewContentModeScaleAspectFit);
    rt_->setFrame(CGRectMake(kWidth - t - kIconSide - kIconGap - kTitleRightMargin, 7, kIconSide, kIconSide));
    addSubview(rt_);
}

std::shared_ptr<RottenTomatoesButton> RottenTomatoesButton::initWithOrigin_andTomatoes(CGPoint origin,
                                                                                      const std::shared_ptr<RottenTomatoes>& tomatoes) {
    auto badge = std::make_shared<RottenTomatoesButton>(origin, tomatoes ? tomatoes->percentage() : 0);
    badge->rt_->setImage(RottenTomatoUtil::imageForRottenTomatoes(tomatoes));
    return badge;
}

std::shared_ptr<RottenTomatoesButton> RottenTomatoesButton::initWithOrigin_andMovieSummary(CGPoint origin,
                                                                                          const std::shared_ptr<MovieSummary>& summary) {
    auto badge = std::make_shared<RottenTomatoesButton>(origin, summary ? summary->rottenTomatoesRating() : 0);
    badge->rt_->setImage(RottenTomatoUtil::imageForMovieSummary(summary));
    return badge;
}

void RottenTomatoesButton::openRottenTomatoes() {
    if (auto d = delegate()) d->rottenTomatoButtonClicked();
}
