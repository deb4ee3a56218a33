/*
 * Shows what the summary knows at once and fills in the rest when the full movie arrives. The
 * constructor makes the subviews; create then connects the delegates and asks MovieManager for the
 * movie, so a header made without create gets neither. The answer comes to retrieved, which keeps
 * the movie in movie_ and has renderMovie set the still and the synopsis. updateLayout places
 * everything and sets the header's own height from the synopsis, which is why a new text or an
 * expansion must lead to another layout pass.
 */
#include "ShowtimesHeaderView_iPad.h"

#include <algorithm>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "BasicDetails.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Manager.h"
#include "Movie.h"
#include "MovieManager.h"
#include "MovieSummary.h"
#include "NavigationUtil.h"
#include "ObjC/ObjCClass.h"
#include "PJPlayerController.h"
#include "RatingImageGenerator.h"
#include "RottenTomatoesViewController.h"
#include "ShowtimesView.h"
#include "SynopsisLabel.h"
#include "Trailer.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "UIKit/UINavigationController.h"
#include "Utilities/QVGeometry.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(ShowtimesHeaderView_iPad, UIView);

namespace {
constexpr CGFloat kHeaderInset = 15;
constexpr CGRect kStillFrame{{15, 15}, {140, 79}};
constexpr double kSynopsisGrowSeconds = 0.33;
constexpr CGFloat kChevronGap = 6;
}  // namespace

ShowtimesHeaderView_iPad::ShowtimesHeaderView_iPad(std::shared_ptr<MovieSummary> summary) : summary_(std::move(summary)) {
    // No address yet: the trailer's still is known only from the full movie, and renderMovie sets
    // it.
    trailerImage_ = AsynchronousImageView::initWithURL_withLoadingFrameSize(nullptr, kStillFrame.size);
    trailerImage_->setContentMode(UIViewContentModeScaleAspectFill);
    trailerImage_->setClipsToBounds(true);
    trailerImage_->setFrame(kStillFrame);
    trailerImage_->layer()->setBorderWidth(QVRoundToPixel(0.5));
    trailerImage_->layer()->setBorderColor(UIColor::colorWithWhite_alpha(1, 0.1)->CGColor());
    addSubview(trailerImage_);

    trailerButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    trailerButton_->setFrame(kStillFrame);
    trailerButton_->setImage_forState(UIImage::imageNamed("PlayControl"), UIControlStateNormal);
    trailerButton_->setImage_forState(UIImage::imageNamed("PlayControlPressed"), UIControlStateSelected);
    trailerButton_->addTarget_action_forControlEvents(
        this, "playTrailer", [this](UIControl&, UIEvent*) { playTrailer(); }, UIControlEventTouchUpInside);
    // The accessibility layer names the button by this tag ("Play the latest trailer").
    qvaxSetIdentification(trailerButton_.get(), "PlayLatestTrailer");
    // Nothing to play over until the still is there.
    trailerButton_->setHidden(true);
    // Both the hidden flag and the alpha keep the button out of sight, so performAnimationForView
    // has to undo both.
    trailerButton_->setAlpha(0);
    addSubview(trailerButton_);

    titleButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    titleButton_->setTitle_forState(summary_ ? summary_->title() : std::string(), UIControlStateNormal);
    titleButton_->titleLabel()->setFont(UIFont::systemFontOfSize(17));
    titleButton_->titleLabel()->setLineBreakMode(NSLineBreakByTruncatingTail);
    titleButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
    titleButton_->setImage_forState(UIImage::imageNamed("chevron_9"), UIControlStateNormal);
    titleButton_->addTarget_action_forControlEvents(
        this, "navigateToMovie", [this](UIControl&, UIEvent*) { navigateToMovie(); }, UIControlEventTouchUpInside);
    addSubview(titleButton_);

    const auto& details = summary_ ? summary_->details() : nullptr;
    // The glyph is drawn in one colour for screens to recolour.
    ratingImage_ = std::make_shared<UIImageView>(UIImage_QVAdditions::qv_flatImageWithColor(
        RatingImageGenerator::imageForRating(details ? details->rating() : 0), UIColor_PJTheme::colorForSubtitleText()));
    CGRect rating = ratingImage_->frame();
    rating.origin = CGPointMake(CGRectGetMaxX(kStillFrame) + kHeaderInset, 33);
    ratingImage_->setFrame(rating);
    addSubview(ratingImage_);

    descriptionLabel_ = makeSynopsisLabel(NSLocalizedString("MoreButtonLabel"));
    descriptionLabel_->setNumberOfLines(3);
    descriptionLabel_->setExpanded(false);
    addSubview(descriptionLabel_);

    // Without a rating above 0 there is no badge and rtButton_ stays null, so its other uses test
    // it first. The x of 0 is a placeholder that updateLayout replaces once the width is known.
    if (summary_ && summary_->rottenTomatoesRating() > 0) {
        rtButton_ = RottenTomatoesButton::initWithOrigin_andMovieSummary(CGPointMake(0, 15), summary_);
        addSubview(rtButton_);
    }
}

std::shared_ptr<ShowtimesHeaderView_iPad> ShowtimesHeaderView_iPad::create(std::shared_ptr<MovieSummary> summary) {
    auto header = std::make_shared<ShowtimesHeaderView_iPad>(std::move(summary));
    // The delegates take a shared_ptr to the header, which cannot be had inside its constructor.
    // They are set before the movie is requested, so they are in place whenever the answer comes.
    header->trailerImage_->setDelegate(std::static_pointer_cast<AsynchronousImageViewDelegate>(header));
    header->descriptionLabel_->setDelegate(std::static_pointer_cast<QVExpandingLabelDelegate>(header));
    if (header->rtButton_) header->rtButton_->setDelegate(std::static_pointer_cast<RottenTomatoesButtonDelegate>(header));
    if (header->summary_)
        MovieManager::retrieve_withUid(std::static_pointer_cast<RetrieverInterface>(header), header->summary_->uid());
    return header;
}

ShowtimesHeaderView_iPad::~ShowtimesHeaderView_iPad() {
    trailerImage_->setDelegate(nullptr);
    // In a class with several bases, a pointer to one of them can differ from the object's own
    // address. The cast to void gives the start of the whole object, so the removal does not
    // depend on which base this is seen through.
    NSNotificationCenter::defaultCenter()->removeObserver(dynamic_cast<const void*>(this));
}

void ShowtimesHeaderView_iPad::updateLayout() {
    const CGFloat x0 = CGRectGetMaxX(trailerImage_->frame()) + kHeaderInset;
    const CGFloat y0 = CGRectGetMaxY(ratingImage_->frame()) + 1;
    const CGFloat width = bounds().size.width;
    // The badge is placed first because the title's room further down is measured up to its left
    // edge.
    if (rtButton_) {
        CGRect badge = rtButton_->frame();
        badge.origin.x = width - RottenTomatoesButton::kWidth - 2 * kHeaderInset;
        rtButton_->setFrame(badge);
    }
    // The still ends at 155, so x0 is 170 and a header 700 wide leaves 700 - 170 - 30 = 500. The
    // max keeps the width from going negative before the header has been given a size.
    const CGFloat synopsisWidth = std::max<CGFloat>(0, frame().size.width - x0 - 2 * kHeaderInset);
    const CGFloat synopsisHeight = descriptionLabel_->heightForWidth(synopsisWidth);
    const CGRect synopsis = CGRectMake(x0, y0, synopsisWidth, synopsisHeight);
    if (descriptionLabel_->isExpanded()) {
        auto label = descriptionLabel_;
        UIView::animateWithDuration_animations(kSynopsisGrowSeconds, [label, synopsis] { label->setFrame(synopsis); });
    } else {
        descriptionLabel_->setFrame(synopsis);
    }
    CGRect own = frame();
    // With y0 at 47 and a synopsis 60 high this is 122, or kMinimumHeight if that is greater, so a
    // short or empty synopsis does not shrink the header below it.
    own.size.height = std::max(y0 + synopsisHeight + kHeaderInset, kMinimumHeight);
    // Setting the frame only on a real change lets the layout settle, as a new size can call for
    // another pass.
    if (own != frame()) setFrame(own);

    // The title runs to the badge (or the edge), the chevron right after its text: the button
    // places the image first, so the insets swap the two.
    titleButton_->sizeToFit();
    // The fitted width covers the chevron and the full text, before any cut to the room available.
    const CGFloat fitted = titleButton_->frame().size.width;
    const CGFloat limit = rtButton_ ? CGRectGetMinX(rtButton_->frame()) : width;
    const CGFloat space = limit - CGRectGetMaxX(trailerImage_->frame()) - 8 - kHeaderInset;
    // The extra 12 leaves room for the gap between text and chevron, which the fitted width does
    // not include.
    const CGFloat titleWidth = std::max<CGFloat>(0, std::min(space, fitted + 12));
    titleButton_->setFrame(CGRectMake(CGRectGetMaxX(trailerImage_->frame()) + 8, 14, titleWidth, 16));
    const auto chevron = titleButton_->imageForState(UIControlStateNormal);
    const CGFloat chevronWidth = chevron ? chevron->size().width : 0;
    const CGFloat text = fitted - chevronWidth;
    const CGFloat placed = std::max<CGFloat>(0, std::min(text, titleWidth - chevronWidth));
    const CGFloat shown = std::max<CGFloat>(0, std::min(text, titleWidth - chevronWidth - kChevronGap));
    // Take a chevron 9 wide and a text of 91. In a title 112 wide the whole text is shown and the
    // chevron starts at 97. In one 80 wide, placed is 71 and shown is 65, so the right inset grows
    // to 9 + 6 = 15, the text is cut at 65 and the chevron runs from 71 to 80.
    titleButton_->setTitleEdgeInsets(UIEdgeInsets{0, -chevronWidth, 0, chevronWidth + placed - shown});
    titleButton_->setImageEdgeInsets(UIEdgeInsets{0, shown + kChevronGap, 0, -(shown + kChevronGap)});
}

void ShowtimesHeaderView_iPad::layoutSubviews() {
    UIView::layoutSubviews();
    updateLayout();
}

void ShowtimesHeaderView_iPad::retrieved(const NSNotification& notification) {
    if (notification.name() != MovieManager::kMovieName) return;
    auto movie = std::dynamic_pointer_cast<Movie>(notification.object());
    // Every header hears every movie answer: only its own counts (a failure names the uid asked for).
    if (movie) {
        if (!summary_ || movie->uid() != summary_->uid()) return;
    } else {
        // A failed answer carries no Movie object, so the uid in its userInfo tells whose request
        // it was.
        const auto asked = notification.userInfo()[MovieManager::kMovieUidKey].asString();
        if (!asked || !summary_ || *asked != summary_->uid().value_or("")) return;
    }
    // One answer is enough, even a failed one: the header then stays as the summary filled it and
    // does not ask again.
    Manager::removeObserver_withName(this, MovieManager::kMovieName);
    if (!movie) return;
    movie_ = std::move(movie);
    renderMovie();
}

void ShowtimesHeaderView_iPad::renderMovie() {
    if (!movie_) return;
    const auto trailer = movie_->getLatestTrailer();
    trailerImage_->setUrl(trailer ? trailer->imageLink() : nullptr);
    descriptionLabel_->setText(movie_->synopsis());
    // Each new text starts out collapsed, and the layout pass asked for next measures it at that
    // height.
    descriptionLabel_->setExpanded(false);
    setNeedsLayout();
}

void ShowtimesHeaderView_iPad::performAnimationForView(const std::shared_ptr<AsynchronousImageView>&) {
    trailerButton_->setHidden(false);
    trailerButton_->setAlpha(1);
}

void ShowtimesHeaderView_iPad::playTrailer() {
    // Does nothing until the full movie has arrived, since the summary alone is not enough for the
    // player.
    if (movie_) PJPlayerController::sharedInstance()->playLatestTrailerForMovie(movie_);
}

void ShowtimesHeaderView_iPad::navigateToMovie() {
    // Needs just the summary's uid, so the title works as a link even while the movie is loading
    // or after a failure.
    if (!summary_ || !summary_->uid()) return;
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(*summary_->uid(), TrailersViewSectionDetails,
                                                                                        navController(), false);
}

void ShowtimesHeaderView_iPad::rottenTomatoButtonClicked() {
    auto navigation = navController();
    if (!movie_ || !navigation) return;
    navigation->presentViewController_animated_completion(RottenTomatoesViewController::controllerForiPadWithMovie(movie_), true, nullptr);
}

void ShowtimesHeaderView_iPad::expandingLabelShouldExpand(QVExpandingLabel*) {
    // The row holding the header grows with the synopsis.
    auto list = showtimesView();
    if (list) list->beginUpdates();
    setNeedsLayout();
    // The layout is forced here, between the two list calls, so that the header already has its
    // new height when endUpdates runs. Left to the next pass, the height would change only after
    // the list had finished its update. Without a list the header simply lays itself out.
    layoutIfNeeded();
    if (list) list->endUpdates();
}
