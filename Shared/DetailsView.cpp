/*
 * Lays out a movie's details section from top to bottom in one pass and adjusts it later when the
 * synopsis expands. The factory stores the movie and its details, then runs the build, which
 * places the title row, the synopsis, the optional trailer and gallery strips and the information
 * rows. Each block takes its top from the frame of the one above, so blocks must be framed in
 * order, and the last one decides the view's height. Taps on the critics badge and the gallery go
 * to the weakly held delegate; the website button goes through the app delegate.
 */
#include "DetailsView.h"

#include <algorithm>

#include "AppDelegate_Shared.h"
#include "BasicDetails.h"
#include "Foundation/NSBundle.h"
#include "GallerySwooshView.h"
#include "Movie.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "PJLabelValueView.h"
#include "RatingImageGenerator.h"
#include "RottenTomatoesButton.h"
#include "SynopsisLabel.h"
#include "TrailerSwooshView.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImageView.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVGeometry.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(DetailsView, UIView);

namespace {
// Serves as both the side margin and the gap between blocks. The literals 24 and 115 further down
// have it worked in as a number, so they must be changed along with it.
constexpr CGFloat kMargin = 15;
constexpr CGFloat kHeadingWidth = 70;
constexpr unsigned kCollapsedLines = 5;
constexpr double kExpandDuration = 0.33;

// Shared base of the three label styles. Callers adjust the result where they need to: the title
// switches to truncation, and wrapping values lift the line limit.
std::shared_ptr<UILabel> clearLabel(const std::string& text, CGRect frame, UIFontRef font, UIColorRef color, NSTextAlignment alignment) {
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(std::move(font));
    label->setLineBreakMode(NSLineBreakByWordWrapping);
    label->setTextAlignment(alignment);
    label->setTextColor(std::move(color));
    label->setText(text);
    return label;
}
}  // namespace

DetailsView::DetailsView(CGRect frame) : UIView(frame) {}

// The build calls shared_from_this(), which works only once a shared_ptr owns the view, so it runs
// here and not in the constructor. A null movie still gives a complete view, with an empty title
// and the not-yet-rated glyph. Later calls to setMovie or setDetails store the value without
// laying anything out again.
std::shared_ptr<DetailsView> DetailsView::initWithFrame_withMovie(CGRect frame, const std::shared_ptr<Movie>& movie) {
    auto view = std::make_shared<DetailsView>(frame);
    view->movie_ = movie;
    view->details_ = movie ? movie->details() : nullptr;
    view->build();
    objc::runLifecycleHook(*view, "initWithFrame:withMovie:");  // behaviour added at run time
    return view;
}

// Reads the frame as it is at the call, so a view must have its final frame before the next one is
// placed. The title, at y 10 and 22 high, gives 10 + 22 + 15 = 47.
CGFloat DetailsView::nextYOffestAfterView(const UIView* view) { return (view ? CGRectGetMaxY(view->frame()) : 0) + kMargin; }

std::shared_ptr<UIView> DetailsView::createSeparator(const UIView* after) const {
    auto line = std::make_shared<UIView>(
        CGRectMake(kMargin, nextYOffestAfterView(after), frame().size.width - kMargin, QVRoundToPixel(0.5)));
    line->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
    return line;
}

std::shared_ptr<UILabel> DetailsView::createHeader_withFrame(const std::string& text, CGRect frame) {
    return clearLabel(text, frame, UIFont::systemFontOfSize(18), UIColor::whiteColor(), NSTextAlignmentLeft);
}

std::shared_ptr<UILabel> DetailsView::createTextHeading_withFrame(const std::string& text, CGRect frame) {
    return clearLabel(text, frame, UIFont::boldSystemFontOfSize(12), UIColor::colorWithWhite_alpha(0.49, 1), NSTextAlignmentRight);
}

std::shared_ptr<UILabel> DetailsView::createTextLabel_withFrame(const std::string& text, CGRect frame) {
    return clearLabel(text, frame, UIFont::systemFontOfSize(12), UIColor_PJTheme::colorForSubtitleText(), NSTextAlignmentLeft);
}

// The title row is budgeted from the right: the badge takes its share first, then the glyph, and
// the title gets the rest. With a width of 320 and a badge, the content is 290 and the budget 290
// - 74 = 216; a glyph 30 wide leaves 176 for the title. The glyph then ends at 176 + 24 + 30 = 230
// at the furthest, 11 points short of the badge at 241.
void DetailsView::build() {
    const CGFloat width = frame().size.width;
    const CGFloat content = width - 2 * kMargin;
    auto self = std::static_pointer_cast<DetailsView>(shared_from_this());
    const auto tomatoes = movie_ ? movie_->tomatoes() : nullptr;
    const MovieRating rating = details_ ? details_->rating() : MovieRatingNotYetRated;

    // Critics score, when there is one to show.
    CGFloat budget = content;
    // With no score, or a percentage below 1, criticsButton_ stays null and the title keeps the 74
    // points.
    if (tomatoes && tomatoes->percentage() >= 1) {
        auto badge = RottenTomatoesButton::initWithOrigin_andTomatoes(CGPointMake(width - 79, 16), tomatoes);
        badge->setDelegate(std::static_pointer_cast<RottenTomatoesButtonDelegate>(self));
        addSubview(badge);
        criticsButton_ = badge;
        budget = content - 74;
    }

    // The rating glyph, recoloured for the dark page (the glyphs are drawn black).
    const auto source = RatingImageGenerator::imageForRating(rating);
    auto glyph = std::make_shared<UIImageView>(UIImage_QVAdditions::qv_flatImageWithColor(source, UIColor_PJTheme::colorForSubtitleText()));
    glyph->setIsAccessibilityElement(true);
    // The recoloured copy speaks as the glyph it was made from ("Rated PG-13" once the accessibility
    // layer has labelled it), else the glyph's own text.
    glyph->setAccessibilityLabel(source && !source->accessibilityLabel().empty() ? source->accessibilityLabel()
                                                                                  : RatingImageGenerator::textForRating(rating));
    addSubview(glyph);
    glyph_ = glyph;

    // The title, truncated within what the badge and glyph leave.
    budget -= glyph->frame().size.width + 10;
    titleLabel_ = createHeader_withFrame(movie_ ? movie_->title() : std::string(), CGRectMake(kMargin, 10, budget, 22));
    titleLabel_->setLineBreakMode(NSLineBreakByTruncatingTail);
    titleLabel_->sizeToFit();
    // Fitting gives the text's natural width, which can exceed the budget, so the width is capped
    // and the height put back to 22. A short title keeps its own width, which lets the glyph stand
    // close to the text.
    titleLabel_->setFrame(CGRectMake(kMargin, 10, std::min(budget, titleLabel_->frame().size.width), 22));
    addSubview(titleLabel_);
    // The glyph stands 9 points after the title, its bottom 3 points above the title's.
    glyph->setFrame(CGRectMake(titleLabel_->frame().size.width + 24,
                               CGRectGetMaxY(titleLabel_->frame()) - glyph->frame().size.height - 3, glyph->frame().size.width,
                               glyph->frame().size.height));

    // The synopsis.
    synopsis_ = makeSynopsisLabel(NSLocalizedString("DetailsMoreButtonLabel"));
    synopsis_->setNumberOfLines(kCollapsedLines);
    synopsis_->setText(details_ ? std::optional<std::string>(details_->synopsis()) : std::nullopt);
    // A tablet shows it whole; the delegate is set afterwards, so that starting expanded tells no one.
    if (isPad()) synopsis_->setExpanded(true);
    synopsis_->setDelegate(std::static_pointer_cast<QVExpandingLabelDelegate>(self));
    // Measured after the line limit, the text and the expanded state are set, as the height
    // depends on them. It is also the baseline that expandingLabelShouldExpand subtracts from the
    // next height.
    descriptionHeight_ = synopsis_->heightForWidth(content);
    synopsis_->setFrame(CGRectMake(kMargin, nextYOffestAfterView(titleLabel_.get()) - 8, content, descriptionHeight_));
    addSubview(synopsis_);
    // The lowest block so far. It moves on only when a strip is added, so without trailers or
    // gallery the information follows the synopsis directly. A bare pointer is enough because the
    // view keeps its subviews alive.
    UIView* last = synopsis_.get();

    // The trailers.
    if (movie_ && !movie_->trailers().empty()) {
        auto separator = createSeparator(last);
        // Shifted before the strip is made, since the strip's top is read from this frame: the
        // line ends up 13 points below the synopsis, and the strip 10 below the line.
        separator->setFrame(CGRectOffset(separator->frame(), 0, -2));
        addSubview(separator);
        auto strip = BaseSwooshView::create<TrailerSwooshView>(
            CGRectMake(0, nextYOffestAfterView(separator.get()) - 5, content + kMargin, TrailerSwooshView::heightForTrailers(movie_->trailers())),
            NSLocalizedString("DetailsTrailersSwooshTitle"), movie_);
        addSubview(strip);
        last = strip.get();
    }

    // The gallery.
    if (movie_ && !movie_->galleryThumbnailImages().empty()) {
        auto separator = createSeparator(last);
        addSubview(separator);
        // The view owns the strip as a subview, so a strong reference in the strip's handler could
        // keep both alive. Once the view is gone, or if it has no delegate, a tap does nothing.
        std::weak_ptr<DetailsView> weakSelf = self;
        auto strip = BaseSwooshView::create<GallerySwooshView>(
            CGRectMake(0, nextYOffestAfterView(separator.get()), content + kMargin, 130), NSLocalizedString("DetailsGallerySwooshTitle"),
            movie_->galleryThumbnailImages(), [weakSelf](int index) {
                if (auto view = weakSelf.lock())
                    if (auto delegate = view->delegate()) delegate->openGalleryAtIndex(index);
            });
        addSubview(strip);
        last = strip.get();
    }

    addInformation(last);
}

// Adds the closing block and then fixes the view's height. The rating, release date, genre,
// director and website rows are there even when the data is missing; the cast and running time
// rows appear only when the details have them.
void DetailsView::addInformation(UIView* after) {
    // 115 is 15 + 70 + 15 + 15: the left margin, the heading column, the 15-point width given to
    // the table, and the right margin. A 320-point view leaves 205 for the values.
    const CGFloat valueWidth = frame().size.width - 115;
    auto separator = createSeparator(after);
    addSubview(separator);
    // Subtracting the separator's own thickness puts the header's top exactly 15 points below the
    // separator's top.
    auto header = createHeader_withFrame(NSLocalizedString("DetailsInformationTitle"),
                                         CGRectMake(kMargin, nextYOffestAfterView(separator.get()) - QVRoundToPixel(0.5), 200, 13));
    // Tall enough for its 18-point text, which a 13-point label would cut off.
    CGRect h = header->frame();
    h.size.height = std::max<CGFloat>(h.size.height, header->sizeThatFits(h.size).height);
    header->setFrame(h);
    addSubview(header);

    // The y of 0 is provisional; the table is moved under the header once its rows are in and it
    // has been sized.
    auto table = std::make_shared<PJLabelValueView>(CGPointMake(kMargin, 0), kHeadingWidth, valueWidth, CGSizeMake(15, 1));
    table->setBackgroundColor(UIColor::clearColor());
    auto heading = [](const char* key) { return createTextHeading_withFrame(NSLocalizedString(key), CGRectMake(0, 0, kHeadingWidth, 15)); };
    // Genre and cast ask to wrap: with no line limit, fitting lets the label grow past 15 points.
    // The other values stay one line high.
    auto value = [valueWidth](const std::string& text, bool wraps = false) {
        auto label = createTextLabel_withFrame(text, CGRectMake(0, 0, valueWidth, 15));
        if (wraps) {
            label->setNumberOfLines(0);
            label->sizeToFit();
        }
        return label;
    };
    const FullDetails* d = details_.get();
    table->addLeftView_rightView(heading("DetailsRated"), value(RatingImageGenerator::textForRating(d ? d->rating() : MovieRatingNotYetRated)));
    table->addLeftView_rightView(heading("DetailsInTheaters"), value(d ? d->releaseDateString() : std::string()));
    table->addLeftView_rightView(heading("DetailsGenre"), value(d ? d->genreString().value_or("") : std::string(), true));
    table->addLeftView_rightView(heading("DetailsDirector"), value(d ? d->director() : std::string()));
    if (d && d->cast()) table->addLeftView_rightView(heading("DetailsCast"), value(*d->cast(), true));
    if (d && d->runtimeString()) {
        auto runtime = value(*d->runtimeString());
        if (d->runtimeAccessibilityLabel()) runtime->setAccessibilityLabel(*d->runtimeAccessibilityLabel());
        table->addLeftView_rightView(heading("DetailsRunTime"), runtime);
    }
    const auto website = movie_ ? movie_->websiteLink() : nullptr;
    if (website && !website->absoluteString().empty()) {
        websiteButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
        websiteButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
        // From -3 and 21 high, the button is centred at 7.5, as a 15-point label at 0 is, while
        // giving a taller area to touch.
        websiteButton_->setFrame(CGRectMake(0, -3, valueWidth, 21));
        websiteButton_->addTarget_action_forControlEvents(
            this, "openWebsite:", [this](UIControl&, UIEvent*) { openWebsite(); }, UIControlEventTouchUpInside);
        websiteButton_->titleLabel()->setFont(UIFont::systemFontOfSize(12));
        websiteButton_->setBackgroundColor(UIColor::clearColor());
        // Shows just the host, or the full address when it has none.
        websiteButton_->setTitle_forState(website->host().value_or(website->absoluteString()), UIControlStateNormal);
        websiteButton_->setTitleColor_forState(UIColor_PJTheme::appTintColor(), UIControlStateNormal);
        table->addLeftView_rightView(heading("DetailsWebsite"), websiteButton_);
    } else {
        table->addLeftView_rightView(heading("DetailsWebsite"), value(NSLocalizedString("DetailsNotAvailable")));
    }
    // Must follow the last row, because the height found here decides where the view ends.
    table->sizeToFit();
    CGRect t = table->frame();
    t.origin.y = nextYOffestAfterView(header.get());
    table->setFrame(t);
    addSubview(table);
    table_ = table;

    // Replaces the height the caller passed in. Two margins are left under the table, so a table
    // ending at 600 makes the view 630 high.
    CGRect f = frame();
    f.size.height = nextYOffestAfterView(table.get()) + kMargin;
    setFrame(f);
}

// Reads the movie at the time of the tap, so a movie set after the build is the one whose site
// opens.
void DetailsView::openWebsite() { AppDelegate_Shared::openURL(movie_ ? movie_->websiteLink() : nullptr); }

void DetailsView::rottenTomatoButtonClicked() {
    if (auto d = delegate()) d->openRottenTomatoes();
}

// Works from the change in height. If the synopsis goes from 75 to 135 points, the difference is
// 60: the view grows by 60, and each subview that starts at or below the label's top moves down
// 60.
void DetailsView::expandingLabelShouldExpand(QVExpandingLabel* label) {
    if (!label) return;
    UIView::animateWithDuration_animations(kExpandDuration, [this, label] {
        const CGFloat height = label->heightForWidth(label->frame().size.width);
        const CGFloat delta = height - descriptionHeight_;
        CGRect f = frame();
        f.size.height += delta;
        setFrame(f);
        // Updated only after the difference is taken. A second call with the same height then
        // finds a difference of 0 and moves nothing.
        descriptionHeight_ = height;
        CGRect l = label->frame();
        l.size.height = height;
        label->setFrame(l);
        // Only the label's height changes, so its top of 39 still divides the page: the title at
        // 10 and the badge at 16 stay where they are.
        const CGFloat top = l.origin.y;
        // From a copy: moving views must not change the list under the loop.
        const auto views = subviews();
        for (const auto& view : views) {
            if (view.get() == label || view->frame().origin.y < top) continue;
            view->setFrame(CGRectOffset(view->frame(), 0, delta));
        }
    });
}
