/*
 * Supplies the two pages of the sample container, each a heading above a two-column list. A page
 * holds its rows as functions rather than views; when layout gives it a new width, it calls each
 * of them to build labels and glyphs measured for that width. Both pages are made together at the
 * first request for a segment and then kept, so switching back and forth shows the same
 * controllers.
 */
#include "SegmentedContainerSample.h"

#include <algorithm>
#include <functional>

#include "MovieTypes.h"
#include "PJLabelValueView.h"
#include "RatingImageGenerator.h"
#include "RottenTomatoUtil.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "Utilities/UIImage+QVAdditions.h"

namespace {

constexpr CGFloat kMargin = 16, kTop = 64 + 20, kLeftWidth = 96;

// Makes a label with a fixed width and a height that follows its text. Zero lines means no limit,
// so long text wraps; font and text must be set before sizeThatFits, since the measured height
// depends on both.
std::shared_ptr<UILabel> label(const std::string& text, const std::shared_ptr<UIFont>& font, const UIColorRef& color,
                               CGFloat width) {
    auto l = std::make_shared<UILabel>(CGRectMake(0, 0, width, 0));
    l->setNumberOfLines(0);
    l->setFont(font);
    l->setTextColor(color);
    l->setText(text);
    CGRect f = l->frame();
    f.size.height = l->sizeThatFits({width, 1000}).height;
    l->setFrame(f);
    return l;
}

// Moves the picture down by y and leaves the rest of the frame as the image view set it up.
std::shared_ptr<UIImageView> glyph(const UIImageRef& image, CGFloat y) {
    auto view = std::make_shared<UIImageView>(image);
    CGRect f = view->frame();
    f.origin.y = y;
    view->setFrame(f);
    return view;
}

// One page: a heading, then rows of a name (or a picture) and a value.
class FactsPage : public UIViewController {
public:
    using Row = std::function<void(PJLabelValueView& rows, CGFloat rightWidth)>;
    // Rows stay functions because the width their labels wrap to is known only at layout, and they
    // may have to be built again for another width.
    FactsPage(std::string heading, std::vector<Row> rows) : heading_(std::move(heading)), rows_(std::move(rows)) {}

    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    }
    void viewDidLayoutSubviews() override {
        UIViewController::viewDidLayoutSubviews();
        const CGFloat width = view()->bounds().size.width;
        // Layout can run many times, and only a change of width calls for new rows. The starting
        // value of -1 differs from a real width, so the first pass builds. The width is stored
        // before views are added, so a further pass at the same width stops here.
        if (width == laidOutWidth_) return;
        laidOutWidth_ = width;
        // Without this, the rows for the new width would be laid over those for the old one.
        for (auto& v : view()->subviews()) v->removeFromSuperview();
        // The content is centred and at most 560 wide. A width of 375 gives inner 343 and left 16;
        // a width of 768 gives inner 560 and left 104.
        const CGFloat inner = std::min<CGFloat>(width - 2 * kMargin, 560);
        const CGFloat left = (width - inner) / 2;
        auto title = label(heading_, UIFont::boldSystemFontOfSize(22), UIColor_PJTheme::colorForMainText(), inner);
        title->setFrame(CGRectMake(left, kTop, inner, title->frame().size.height));
        view()->addSubview(title);
        // The name column, the gap of 12 and this width add up to inner: for 343 it is 343 - 96 -
        // 12 = 235.
        const CGFloat rightWidth = inner - kLeftWidth - 12;
        // Placed from the bottom of the title, whose height depends on how its text wrapped, so
        // the title has to be framed first.
        auto rows = std::make_shared<PJLabelValueView>(CGPointMake(left, CGRectGetMaxY(title->frame()) + 18), kLeftWidth,
                                                       rightWidth, CGSizeMake(12, 14));
        for (const auto& row : rows_) row(*rows, rightWidth);
        rows->sizeToFit();
        view()->addSubview(rows);
    }

private:
    std::string heading_;
    std::vector<Row> rows_;
    CGFloat laidOutWidth_ = -1;
};

FactsPage::Row textRow(std::string name, std::string value) {
    // Captures copies of both strings, as the row runs at layout, after textRow has returned, and
    // again whenever the width changes.
    return [name, value](PJLabelValueView& rows, CGFloat rightWidth) {
        rows.addLeftView_rightView(
            label(name, UIFont::boldSystemFontOfSize(14), UIColor_PJTheme::colorForSubtitleText(), kLeftWidth),
            label(value, UIFont::systemFontOfSize(15), UIColor_PJTheme::colorForMainText(), rightWidth));
    };
}

// A glyph in the left column beside its meaning.
FactsPage::Row glyphRow(UIImageRef image, std::string meaning) {
    return [image, meaning](PJLabelValueView& rows, CGFloat rightWidth) {
        auto text = label(meaning, UIFont::systemFontOfSize(15), UIColor_PJTheme::colorForMainText(), rightWidth);
        // Centres the glyph against the text, but never above the row's top: text 36 high with an
        // image 24 high gives 6, while text 18 high would give -3 and is held at 0.
        rows.addLeftView_rightView(glyph(image, std::max<CGFloat>(0, (text->frame().size.height - image->size().height) / 2)),
                                   text);
    };
}

// A name beside a glyph followed by its text.
FactsPage::Row iconTextRow(std::string name, UIImageRef image, std::string value) {
    return [name, image, value](PJLabelValueView& rows, CGFloat rightWidth) {
        // The text gives up the room the image and gap take: an image 20 wide makes indent 28,
        // leaving 207 of a right width of 235.
        const CGFloat gap = 8, indent = image->size().width + gap;
        auto text = label(value, UIFont::systemFontOfSize(15), UIColor_PJTheme::colorForMainText(), rightWidth - indent);
        // Taking the taller of the two keeps both centring offsets at zero or more, so no clamp is
        // needed here.
        const CGFloat height = std::max(text->frame().size.height, image->size().height);
        auto both = std::make_shared<UIView>(CGRectMake(0, 0, rightWidth, height));
        both->addSubview(glyph(image, (height - image->size().height) / 2));
        text->setFrame(CGRectMake(indent, (height - text->frame().size.height) / 2, rightWidth - indent, text->frame().size.height));
        both->addSubview(text);
        rows.addLeftView_rightView(
            label(name, UIFont::boldSystemFontOfSize(14), UIColor_PJTheme::colorForSubtitleText(), kLeftWidth), both);
    };
}

UIImageRef tintedRating(int64_t rating) {
    return UIImage_QVAdditions::qv_flatImageWithColor(RatingImageGenerator::imageForRating(rating),
                                                      UIColor_PJTheme::colorForSubtitleText());
}

}  // namespace

// The titles must stay in the order in which the pages are added below, as the segment's index
// picks the page.
std::vector<std::string> SegmentedContainerSample::segmentItems() { return {"Details", "Ratings"}; }

std::shared_ptr<UIViewController> SegmentedContainerSample::viewControllerForSelectedIndex(long index) {
    if (pages_.empty()) {
        pages_.push_back(std::make_shared<FactsPage>(
            "The Long Harbor",
            std::vector<FactsPage::Row>{
                textRow("Director", "Maya Lindqvist"),
                textRow("Cast", "Jonah Reyes, Priya Natarajan, Tomas Gruber, Ada Okafor"),
                textRow("Genres", "Drama, Thriller"),
                textRow("Runtime", "1 hr 52 min"),
                iconTextRow("Rated", tintedRating(MovieRatingPG13), RatingImageGenerator::textForRating(MovieRatingPG13)),
                iconTextRow("Critics", RottenTomatoUtil::imageForRating(87),
                            RottenTomatoUtil::percentStringForRating(87) + " of critics liked it"),
            }));
        pages_.push_back(std::make_shared<FactsPage>(
            "Ratings",
            std::vector<FactsPage::Row>{
                glyphRow(tintedRating(MovieRatingG), "General audiences"),
                glyphRow(tintedRating(MovieRatingPG), "Parental guidance suggested"),
                glyphRow(tintedRating(MovieRatingPG13), "Parents strongly cautioned"),
                glyphRow(tintedRating(MovieRatingR), "Restricted"),
                glyphRow(tintedRating(MovieRatingNotYetRated), RatingImageGenerator::textForRating(MovieRatingNotYetRated)),
                glyphRow(RottenTomatoUtil::imageForRating(87), "Fresh: 60% of critics or more"),
                glyphRow(RottenTomatoUtil::imageForRating(35), "Rotten: fewer than 60%"),
                glyphRow(UIImage::imageNamed("rottenTomatoesCertified"), "Certified fresh"),
            }));
    }
    // An index outside the pages gives null, including the -1 UIKit uses for no selected segment.
    // The negative case is ruled out before the cast to size_t, which would turn it into a huge
    // index.
    if (index < 0 || index >= static_cast<long>(pages_.size())) return nullptr;
    return pages_[static_cast<size_t>(index)];
}
