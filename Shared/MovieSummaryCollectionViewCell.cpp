/*
 * Shows one movie in a collection view as a poster with texts below it, a small row or a large
 * row. setTrailer fills texts and the poster's URL, and updateLayout then gives the views looks,
 * visibility and frames or constraints, so style_, options_ and ordinal_ have to be in place
 * before both. Posters are placed by plain frames, counted in step with the class functions that
 * tell a list how tall an item is. Rows are placed by constraints, kept per mix of marks, and
 * their solved frames are kept too, so that layoutSublayersOfLayer can put a known layout back
 * instead of solving it. Parts beyond the image and title are made the first time their accessor
 * is called.
 */
#include "MovieSummaryCollectionViewCell.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "DisplayUtil.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "MovieSummary.h"
#include "MovieSummaryCellResources.h"
#include "ObjC/ObjCClass.h"
#include "RatingImageGenerator.h"
#include "UIColor+PJTheme.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UILayoutEngine.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIMemoryWarning.h"
#include "Utilities/NSAttributedString+QVAdditions.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVGeometry.h"
#include "Utilities/UIFont+QVAdditions.h"
#include "Utilities/UIImage+QVAdditions.h"

namespace {
// A part the cell's style never made is not on the cell: reading it by name answers nothing rather
// than making it. (Made now, it would be a visible label at the cell's corner, and the screen reader
// would speak an "On Brivo" or a runtime that no poster shows.)
template <class Part>
Value madePart(const MovieSummaryCollectionViewCell& cell, const char* key, Part (MovieSummaryCollectionViewCell::*part)()) {
    // Past this test the accessor finds its view made and merely returns it, so the const_cast
    // changes nothing in the cell. The key has to be one that hasMadeView knows: a misspelt one
    // answers false and the property would read as empty for good.
    if (!cell.hasMadeView(key)) return Value();
    return Value((const_cast<MovieSummaryCollectionViewCell&>(cell).*part)());
}
}  // namespace

// The title label exists from construction and the trailer is no view, so these two are read
// directly. The others pass through madePart with the short keys of hasMadeView, which differ from
// the property names: the score badge is "RT", the rating picture "rating".
OBJC_REGISTER_CLASS(MovieSummaryCollectionViewCell, UICollectionViewCell)
    .property("titleLabel", [](const MovieSummaryCollectionViewCell& c) { return Value(c.titleLabel()); })
    .property("ordinalLabel", [](const MovieSummaryCollectionViewCell& c) { return madePart(c, "ordinal", &MovieSummaryCollectionViewCell::ordinalLabel); })
    .property("exclusiveLabel", [](const MovieSummaryCollectionViewCell& c) { return madePart(c, "exclusive", &MovieSummaryCollectionViewCell::exclusiveLabel); })
    .property("releaseDateLabel", [](const MovieSummaryCollectionViewCell& c) { return madePart(c, "releaseDate", &MovieSummaryCollectionViewCell::releaseDateLabel); })
    .property("ratingGlyph", [](const MovieSummaryCollectionViewCell& c) { return madePart(c, "rating", &MovieSummaryCollectionViewCell::ratingGlyph); })
    .property("actorsLabel", [](const MovieSummaryCollectionViewCell& c) { return madePart(c, "actors", &MovieSummaryCollectionViewCell::actorsLabel); })
    .property("rottenTomatoes", [](const MovieSummaryCollectionViewCell& c) { return madePart(c, "RT", &MovieSummaryCollectionViewCell::rottenTomatoes); })
    .property("genresLabel", [](const MovieSummaryCollectionViewCell& c) { return madePart(c, "genres", &MovieSummaryCollectionViewCell::genresLabel); })
    .property("trailer", [](const MovieSummaryCollectionViewCell& c) { return Value(c.trailer()); })
    .property("runtimeLabel", [](const MovieSummaryCollectionViewCell& c) { return madePart(c, "runtime", &MovieSummaryCollectionViewCell::runtimeLabel); })
    .property("onBrivoLabel", [](const MovieSummaryCollectionViewCell& c) { return madePart(c, "onBrivo", &MovieSummaryCollectionViewCell::onBrivoLabel); });

namespace {

// The order of the tests in device() decides: a device for which isTV() holds counts as a TV
// whatever isPad() says, and what is neither falls to Phone.
enum class Device { Phone, Tablet, TV };
Device device() { return isTV() ? Device::TV : isPad() ? Device::Tablet : Device::Phone; }

// Phone sizes grow with the screen, to whole points (halves away from zero).
CGFloat scaledForPhone(CGFloat points) { return std::round(points * DisplayUtil::displayRatioValue()); }

// True when at least one of the given bits is set. Callers here pass a single option at a time.
bool has(MovieSummaryCollectionViewOptions options, MovieSummaryCollectionViewOptions bit) { return (options & bit) != 0; }

// A size by the device the application runs on.
CGFloat perDevice(CGFloat tv, CGFloat tablet, CGFloat phone) {
    // The switch has no default, and Phone leaves through the final return, so there is a value on
    // every path. The callers' arguments are worked out before the choice, the phone's scaling
    // included, even on a TV.
    switch (device()) {
    case Device::TV: return tv;
    case Device::Tablet: return tablet;
    case Device::Phone: break;
    }
    return phone;
}

// Cells are configured each time one comes into view, mostly with the frames they have already:
// an unchanged frame is left alone, as moving a view costs a change notification and a layout.
void placeInCell(UIView& view, CGRect frame) {
    // The comparison is exact, so a frame that differs by a fraction of a point is set again.
    if (view.frame() != frame) view.setFrame(frame);
}

// The label belongs to no view yet: the accessor that asks for it stores it and adds it to the
// content view.
std::shared_ptr<UILabel> makeLabel(CGFloat fontSize, const UIColorRef& color) {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(fontSize));
    label->setTextColor(color);
    return label;
}

}  // namespace

// ---- Class answers ----

CGFloat MovieSummaryCollectionViewCell::widthForGridPoster() {
    // The larger tablet size matters on a tablet alone. A phone's width and height are rounded
    // separately: at a ratio of 1.25 the poster is 130 by 195, at 1.1 it is 114 by 172 (from 114.4
    // and 171.6), so its shape can be off by a fraction of a point.
    return perDevice(250, DisplayUtil::isBigPad() ? 155 : 135, scaledForPhone(104));
}

// Has to branch on the same conditions as widthForGridPoster, or a tablet would pair the width of
// one poster size with the height of the other.
CGFloat MovieSummaryCollectionViewCell::heightForGridPoster() {
    return perDevice(375, DisplayUtil::isBigPad() ? 233 : 203, scaledForPhone(156));
}

// Unlike the grid's, these posters have one size for all tablets; isBigPad is not asked.
CGFloat MovieSummaryCollectionViewCell::widthForSwooshPoster() { return perDevice(250, 135, scaledForPhone(75)); }

CGFloat MovieSummaryCollectionViewCell::heightForSwooshPoster() { return perDevice(378, 194, scaledForPhone(114)); }

// No calendar posters on a phone.
CGFloat MovieSummaryCollectionViewCell::widthForCalendarPoster() { return perDevice(300, 104, 0); }

CGFloat MovieSummaryCollectionViewCell::heightForCalendarPoster() { return perDevice(450, 156, 0); }

// The row styles fall to 0 here, as their width comes from the collection view. heightForTitleText
// builds on this width too, so a style without a poster has no sensible title height.
CGFloat MovieSummaryCollectionViewCell::imageWidthForStyle(MovieSummaryCollectionViewStyle style) {
    switch (style) {
    case MovieSummaryCollectionViewStyleGrid: return widthForGridPoster();
    case MovieSummaryCollectionViewStyleStrip: return widthForSwooshPoster();
    case MovieSummaryCollectionViewStyleCalendar:
    case MovieSummaryCollectionViewStyleCalendarStrip: return widthForCalendarPoster();
    default: return 0;
    }
}

// layoutGrid starts the texts at this height and heightForSummary_withStyle_withOptions starts its
// sum with it, so a new poster style needs a case both here and in imageWidthForStyle.
CGFloat MovieSummaryCollectionViewCell::imageHeightForStyle(MovieSummaryCollectionViewStyle style) {
    switch (style) {
    case MovieSummaryCollectionViewStyleGrid: return heightForGridPoster();
    case MovieSummaryCollectionViewStyleStrip: return heightForSwooshPoster();
    case MovieSummaryCollectionViewStyleCalendar:
    case MovieSummaryCollectionViewStyleCalendarStrip: return heightForCalendarPoster();
    default: return 0;
    }
}

// The margin on one side. Measuring and placing both take it off twice, so the text wraps in the
// label as it did when measured: a 104 wide grid poster leaves 104 - 2 * 6 = 92 for its title.
CGFloat MovieSummaryCollectionViewCell::titleEdgeInsetsForStyle(MovieSummaryCollectionViewStyle style) {
    return style == MovieSummaryCollectionViewStyleGrid ? 6 : 0;
}

// A large row carries the star inside the title's text, through _updateTitleLabel, and hides
// favoriteIcon; a small row shows the separate icon instead.
bool MovieSummaryCollectionViewCell::showsFavoriteIconInTitleForStyle(MovieSummaryCollectionViewStyle style) {
    return style == MovieSummaryCollectionViewStyleLargeList;
}

CGFloat MovieSummaryCollectionViewCell::widthForStyle_inCollectionView(MovieSummaryCollectionViewStyle style,
                                                                       UICollectionView& collectionView) {
    // Poster styles have a fixed width, while rows fill what the insets leave: in a view 375 wide
    // with section insets of 10 on both sides and no content inset, a row is 355 wide. A style
    // that is neither answers 0.
    if (isGridStyle(style)) return imageWidthForStyle(style);
    if (style != MovieSummaryCollectionViewStyleList && style != MovieSummaryCollectionViewStyleLargeList) return 0;
    const UIEdgeInsets content = collectionView.contentInset();
    UIEdgeInsets section{};
    // Section insets are known to a flow layout alone. With another layout the cast gives null and
    // section stays at its zeros.
    if (auto flow = std::dynamic_pointer_cast<UICollectionViewFlowLayout>(collectionView.collectionViewLayout()))
        section = flow->sectionInset();
    return collectionView.bounds().size.width - content.left - content.right - section.left - section.right;
}

CGFloat MovieSummaryCollectionViewCell::heightForStyle_inCollectionView(MovieSummaryCollectionViewStyle style,
                                                                        UICollectionView& collectionView) {
    // This leans on the order of the enumerators: styles placed before List are measured by their
    // poster. The others get the whole height inside the insets, not the height of one row, which
    // heightForSummary_withStyle_withOptions gives.
    if (style < MovieSummaryCollectionViewStyleList) return imageHeightForStyle(style);
    const UIEdgeInsets content = collectionView.contentInset();
    UIEdgeInsets section{};
    if (auto flow = std::dynamic_pointer_cast<UICollectionViewFlowLayout>(collectionView.collectionViewLayout()))
        section = flow->sectionInset();
    return collectionView.bounds().size.height - content.top - content.bottom - section.top - section.bottom;
}

CGFloat MovieSummaryCollectionViewCell::heightForTitleLabel_withStyle(const MovieSummary* summary,
                                                                      MovieSummaryCollectionViewStyle style) {
    // No movie or no title takes no height, but the callers still add their gap of 3 above the
    // title, both when measuring and in layoutGrid.
    if (!summary || summary->title().empty()) return 0;
    return heightForTitleText(summary->title(), style);
}

CGFloat MovieSummaryCollectionViewCell::extraTitleHeightForSummary_withStyle_withOptions_ordinal(
    const MovieSummary* summary, MovieSummaryCollectionViewStyle style, MovieSummaryCollectionViewOptions options,
    int64_t ordinal) {
    // Extra height arises where setTrailer writes the rank into the title itself, which it does on
    // a pad. Elsewhere the rank has its own label and the title's height stands. The other tests
    // leave out cells that show no title or no rank.
    if (!summary || summary->title().empty() || !isGridStyle(style) || !has(options, MovieSummaryCollectionViewOptionTitle) ||
        !has(options, MovieSummaryCollectionViewOptionOrdinals) || !isPad())
        return 0;
    // Has to read like the title setTrailer builds with padOrdinalFormat; a different wording here
    // would measure a text the cell does not show.
    const std::string ranked =
        NSString::stringWithFormat(NSLocalizedString("MovieSummaryOrdinalPadTVFormat"), ordinal, summary->title());
    // The difference is added on top of the plain title's height. If the plain title takes one
    // line of 12 and the ranked one wraps to 24, the answer is 12. The clamp keeps a format that
    // shortens the text from pulling the following labels up.
    return std::max<CGFloat>(0, heightForTitleText(ranked, style) - heightForTitleText(summary->title(), style));
}

// Looks the height up under the lock, measures without it, then takes the lock again to store the
// result. Two callers may therefore measure the same title at once; the second emplace finds the
// entry there and leaves it, and both return the height they measured themselves.
CGFloat MovieSummaryCollectionViewCell::heightForTitleText(const std::string& text, MovieSummaryCollectionViewStyle style) {
    const CGFloat width = imageWidthForStyle(style) - 2 * titleEdgeInsetsForStyle(style);
    // The grid's layout asks for every title's height and each cell that comes into view asks again
    // for its own: the measured heights are kept, by title and width, so a title is laid out once.
    // They are looked up by the title itself in a table per width (a list uses one or two), so the
    // lookup as a cell comes into view builds no key.
    struct Heights {
        // Matched exactly against the width asked for. Styles whose titles have the same room
        // share one table, since the style plays no other part in the measurement.
        CGFloat width;
        std::unordered_map<std::string, CGFloat> byTitle;
    };
    struct Tables {
        std::vector<Heights> tables;
        size_t count = 0;  // titles in all the tables
    };
    // Emptied on a memory warning: measuring again costs a layout per title shown.
    static auto& kept = UIMemoryWarning::kept<Tables>();
    std::mutex* lock = &kept.mutex;
    std::vector<Heights>* tables = &kept.contents.tables;
    size_t& count = kept.contents.count;
    // To be called with the lock held, and again after each locking: the reference points into the
    // vector, and a table pushed for another width or the clearing below would leave it dangling.
    // A plain search does, as the tables are few.
    const auto tableFor = [&]() -> std::unordered_map<std::string, CGFloat>& {
        for (Heights& table : *tables)
            if (table.width == width) return table.byTitle;
        tables->push_back({width, {}});
        return tables->back().byTitle;
    };
    {
        // The block ends the lock before the text is laid out, so a slow measurement holds up no
        // other caller. The height is copied out while the lock still stands.
        std::lock_guard guard(*lock);
        const auto& table = tableFor();
        if (auto found = table.find(text); found != table.end()) return found->second;
    }
    NSAttributes attributes;
    // The same font layoutGrid gives the title label. Changing one without the other would make
    // the labels too short or too tall for their text.
    attributes.set(NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(10)));
    const NSAttributedString title(text, attributes);
    // The height of 30 bounds what is measured, so a very long title is cut off rather than
    // growing the cell; layoutGrid likewise limits the label to two lines.
    const CGRect bounds = title.boundingRectWithSize_options_context(
        CGSizeMake(width, 30), NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingTruncatesLastVisibleLine, nullptr);
    // Rounded up to whole points, so that a text measuring 11.9 gets 12 and its last line is not
    // clipped.
    const CGFloat height = std::ceil(bounds.size.height);
    std::lock_guard guard(*lock);
    // A bound on what a long session keeps: far more titles than any list shows.
    if (count >= 8192) {
        // All widths are dropped together and the count starts again with them. With 8192 titles
        // kept, the next new one empties the tables and becomes the single entry, with count at 1.
        // The table is looked up anew afterwards, since clearing destroyed the old ones.
        tables->clear();
        count = 0;
    }
    // emplace reports whether it really inserted. A title another caller stored in the meantime is
    // not counted twice, so count stays equal to the number of entries.
    if (tableFor().emplace(text, height).second) ++count;
    return height;
}

// Adds up the same pieces that layoutGrid stacks. For a 156 high poster with a title of 12, a
// band, a date and a score: 156 + 3 + 12 + 9 + 11 + 12 = 203. The room for a rank written into the
// title is not part of it; extraTitleHeightForSummary_withStyle_withOptions_ordinal answers that
// separately.
CGFloat MovieSummaryCollectionViewCell::heightForSummary_withStyle_withOptions(const MovieSummary* summary,
                                                                               MovieSummaryCollectionViewStyle style,
                                                                               MovieSummaryCollectionViewOptions options) {
    // Matches the constraints of layoutList: a top inset of 5, a poster of 60 and at least 5 below
    // it make 70. A smaller number would leave these required constraints without a solution.
    if (style == MovieSummaryCollectionViewStyleList) return 70;
    if (style == MovieSummaryCollectionViewStyleLargeList) return 250;
    if (!isGridStyle(style)) return 0;
    CGFloat height = imageHeightForStyle(style);
    if (has(options, MovieSummaryCollectionViewOptionTitle)) {
        height += 3 + heightForTitleLabel_withStyle(summary, style);
        // Nested under the title option because isExclusive() on the cell asks for the title as
        // well: without titles there is no band, and its 9 points must not be counted.
        if (summary && summary->isExclusive()) height += 9;
    }
    // The date and the score count with fixed heights, whereas layoutGrid fits their frames to
    // what the views report. A change to their fonts of size 9 has to be checked against the 11
    // and 12 here.
    if (summary && has(options, MovieSummaryCollectionViewOptionReleaseDate) && summary->details() &&
        summary->details()->releaseDate())
        height += 11;
    if (summary && has(options, MovieSummaryCollectionViewOptionCriticsScore) && summary->rottenTomatoesRating() > 0)
        height += 12;
    return height;
}

UIImageRef MovieSummaryCollectionViewCell::placeholder() {
    // Made per device: a program that switches devices gets the other size.
    static auto* phone = new UIImageRef(UIImage::imageNamed("poster_unavailable-156"));
    // Both pictures are loaded at the first call, and the choice between them is made anew on each
    // call. The pointers are not freed, so the images last as long as the program.
    static auto* tablet = new UIImageRef(UIImage::imageNamed("poster_unavailable-203"));
    return isPad() ? *tablet : *phone;
}

UIImageRef MovieSummaryCollectionViewCell::smallPlaceholder() {
    static auto* image = new UIImageRef(UIImage::imageNamed("poster_unavailable-60"));
    return *image;
}

// Flattened to white once and shared by the cells' small star icons. The large row's star is
// coloured separately in _favoriteStarIconImage.
UIImageRef MovieSummaryCollectionViewCell::_favoriteStarImage() {
    static auto* image = new UIImageRef(
        UIImage_QVAdditions::qv_flatImageWithColor(UIImage::imageNamed("favorite_star"), UIColor::whiteColor()));
    return *image;
}

UIColorRef MovieSummaryCollectionViewCell::_favoriteStarIconDefaultTintColor() {
    static auto* color = new UIColorRef(UIColor::colorWithWhite_alpha(0, 0.6));
    return *color;
}

// ---- Life ----

MovieSummaryCollectionViewCell::MovieSummaryCollectionViewCell(CGRect frame) : UICollectionViewCell(frame) {
    // A row's constraints relate only its own views, and its list sets its frame: each row is
    // solved by itself, and a reused row re-solves only itself.
    setLaysOutConstraintsOnItsOwn(true);
    // Makes the image and the title, which the other methods use without a null check.
    configureSubviews();
}

MovieSummaryCollectionViewCell::~MovieSummaryCollectionViewCell() {
    // The image view is held by a shared pointer and may outlive the cell if something else still
    // holds it. Clearing the delegate keeps it from calling back into a cell that is gone.
    if (image_) image_->setDelegate(nullptr);
}

// Makes the two views that all styles share. Those made here must be the ones hasMadeView reports
// as present without looking at a member.
void MovieSummaryCollectionViewCell::configureSubviews() {
    setAutoresizingMask(UIViewAutoresizingNone);
    contentView()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setBackgroundColor(UIColor_PJTheme::backgroundColor());
    image_ = std::make_shared<AsynchronousImageView>();
    // The URL set by setTrailer is to start nothing by itself: loadImage begins the load, when the
    // list asks for it.
    image_->setShouldAutoLoad(false);
    image_->setPlaceholderImage(placeholder());
    contentView()->addSubview(image_);
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setContentMode(UIViewContentModeTop);
    // As tight as can be short of required: a required hugging would fight the rows' fixed right
    // margin whenever the title is shorter than the room it is given.
    titleLabel_->setContentHuggingPriority_forAxis(UILayoutPriorityRequired - 1, UILayoutConstraintAxisHorizontal);
    contentView()->addSubview(titleLabel_);
}

void MovieSummaryCollectionViewCell::addToContent(const std::shared_ptr<UIView>& view) { contentView()->addSubview(view); }

// ---- Lazily made views ----

std::shared_ptr<UILabel> MovieSummaryCollectionViewCell::exclusiveLabel() {
    // The pattern of the accessors below: the first call makes the view and adds it to the content
    // view, later calls return the same one. Asking therefore has an effect, and code that merely
    // wants to hide a part in a poster cell tests the member pointer first.
    if (!exclusiveLabel_) {
        // Made without font, colours or text, because the grid, small row and large row layouts
        // each give the band a look of their own.
        exclusiveLabel_ = std::make_shared<UILabel>(CGRectZero);
        addToContent(exclusiveLabel_);
    }
    return exclusiveLabel_;
}

std::shared_ptr<UILabel> MovieSummaryCollectionViewCell::releaseDateLabel() {
    if (!releaseDateLabel_) {
        releaseDateLabel_ = std::make_shared<UILabel>(CGRectZero);
        // The looks can be fixed here, since poster styles alone show this label; both row layouts
        // hide it.
        releaseDateLabel_->setFont(UIFont::boldSystemFontOfSize(9));
        releaseDateLabel_->setTextColor(UIColor_PJTheme::colorForSubtitleText());
        addToContent(releaseDateLabel_);
    }
    return releaseDateLabel_;
}

std::shared_ptr<UILabel> MovieSummaryCollectionViewCell::ordinalLabel() {
    if (!ordinalLabel_) {
        ordinalLabel_ = makeLabel(16, UIColor_PJTheme::colorForSubtitleText());
        ordinalLabel_->setTextAlignment(NSTextAlignmentCenter);
        // A low hugging lets the label grow wider than its text when the constraints ask for it,
        // and the centred alignment then keeps the number in the middle.
        ordinalLabel_->setContentHuggingPriority_forAxis(50, UILayoutConstraintAxisHorizontal);
        addToContent(ordinalLabel_);
    }
    return ordinalLabel_;
}

std::shared_ptr<UIImageView> MovieSummaryCollectionViewCell::favoriteIcon() {
    if (!favoriteIcon_) {
        favoriteIcon_ = std::make_shared<UIImageView>(_favoriteStarImage());
        // Required hugging keeps the star at its own width, so spare room in a row goes to other
        // views.
        favoriteIcon_->setContentHuggingPriority_forAxis(1000, UILayoutConstraintAxisHorizontal);
        addToContent(favoriteIcon_);
    }
    return favoriteIcon_;
}

std::shared_ptr<UIImageView> MovieSummaryCollectionViewCell::ratingGlyph() {
    if (!ratingGlyph_) {
        ratingGlyph_ = std::make_shared<UIImageView>(CGRectZero);
        addToContent(ratingGlyph_);
    }
    return ratingGlyph_;
}

std::shared_ptr<UILabel> MovieSummaryCollectionViewCell::actorsLabel() {
    if (!actorsLabel_) {
        actorsLabel_ = makeLabel(12, metadataTextColor());
        // Low resistance makes the cast the first text to be shortened: a long list of names gives
        // way to the score badge on its right instead of pushing it off the row. The low hugging
        // lets it stretch over spare room in the same way.
        actorsLabel_->setContentCompressionResistancePriority_forAxis(50, UILayoutConstraintAxisHorizontal);
        actorsLabel_->setContentHuggingPriority_forAxis(50, UILayoutConstraintAxisHorizontal);
        addToContent(actorsLabel_);
    }
    return actorsLabel_;
}

std::shared_ptr<UILabel> MovieSummaryCollectionViewCell::genresLabel() {
    if (!genresLabel_) {
        genresLabel_ = makeLabel(12, metadataTextColor());
        // The genres yield before the runtime and the marks to their right, and the tail is cut
        // with an ellipsis where they do.
        genresLabel_->setContentCompressionResistancePriority_forAxis(50, UILayoutConstraintAxisHorizontal);
        genresLabel_->setLineBreakMode(NSLineBreakByTruncatingTail);
        addToContent(genresLabel_);
    }
    return genresLabel_;
}

std::shared_ptr<UILabel> MovieSummaryCollectionViewCell::runtimeLabel() {
    if (!runtimeLabel_) {
        runtimeLabel_ = makeLabel(12, metadataTextColor());
        addToContent(runtimeLabel_);
    }
    return runtimeLabel_;
}

std::shared_ptr<UILabel> MovieSummaryCollectionViewCell::onBrivoLabel() {
    if (!onBrivoLabel_) {
        onBrivoLabel_ = makeLabel(12, UIColor_PJTheme::colorForMainText());
        // Gives the label a text from the start; layoutList sets it again for each configuration,
        // since a reused row may meet another locale.
        onBrivoLabel_->setText(MovieSummaryCellResources::current().onBrivoText);
        onBrivoLabel_->setContentHuggingPriority_forAxis(1000, UILayoutConstraintAxisHorizontal);
        addToContent(onBrivoLabel_);
    }
    return onBrivoLabel_;
}

std::shared_ptr<UILabel> MovieSummaryCollectionViewCell::preorderLabel() {
    if (!preorderLabel_) {
        preorderLabel_ = makeLabel(12, UIColor_PJTheme::colorForPreorders());
        preorderLabel_->setText(MovieSummaryCellResources::current().preorderText);
        preorderLabel_->setContentHuggingPriority_forAxis(1000, UILayoutConstraintAxisHorizontal);
        addToContent(preorderLabel_);
    }
    return preorderLabel_;
}

std::shared_ptr<UIView> MovieSummaryCollectionViewCell::separator() {
    if (!separator_) {
        separator_ = std::make_shared<UIView>();
        separator_->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
        addToContent(separator_);
    }
    return separator_;
}

std::shared_ptr<MovieSummaryCollectionViewRottenTomatoes> MovieSummaryCollectionViewCell::rottenTomatoes() {
    if (!rottenTomatoes_) {
        // Made as the iOS variant but handed out as its base type, so callers here rely on the
        // base's members alone.
        rottenTomatoes_ = std::make_shared<MovieSummaryCollectionViewRottenTomatoes_iOS>();
        rottenTomatoes_->setContentHuggingPriority_forAxis(1000, UILayoutConstraintAxisHorizontal);
        addToContent(rottenTomatoes_);
    }
    return rottenTomatoes_;
}

// Answers without making anything, which the accessors cannot. The keys are the names
// constraintViews gives the views; a part added there needs a line here too. The image and the
// title exist from construction, and an unknown key answers false.
bool MovieSummaryCollectionViewCell::hasMadeView(const std::string& key) const {
    if (key == "exclusive") return exclusiveLabel_ != nullptr;
    if (key == "releaseDate") return releaseDateLabel_ != nullptr;
    if (key == "ordinal") return ordinalLabel_ != nullptr;
    if (key == "favorite") return favoriteIcon_ != nullptr;
    if (key == "rating") return ratingGlyph_ != nullptr;
    if (key == "actors") return actorsLabel_ != nullptr;
    if (key == "genres") return genresLabel_ != nullptr;
    if (key == "runtime") return runtimeLabel_ != nullptr;
    if (key == "onBrivo") return onBrivoLabel_ != nullptr;
    if (key == "preorder") return preorderLabel_ != nullptr;
    if (key == "separator") return separator_ != nullptr;
    if (key == "RT") return rottenTomatoes_ != nullptr;
    return key == "image" || key == "title";
}

// ---- Predicates ----

bool MovieSummaryCollectionViewCell::hasTitle() const { return has(options_, MovieSummaryCollectionViewOptionTitle); }

// Asks for the title option as well, in rows too: a list that shows no titles shows no exclusive
// mark. The same condition guards the band's 9 points in heightForSummary_withStyle_withOptions.
bool MovieSummaryCollectionViewCell::isExclusive() const { return trailer_ && trailer_->isExclusive() && hasTitle(); }

bool MovieSummaryCollectionViewCell::hasOrdinals() const { return has(options_, MovieSummaryCollectionViewOptionOrdinals); }

// The option first: a list without the mark reads nothing more of the movie.
bool MovieSummaryCollectionViewCell::hasReleaseDate() const {
    return has(options_, MovieSummaryCollectionViewOptionReleaseDate) && trailer_ && trailer_->details() &&
           trailer_->details()->releaseDate();
}

bool MovieSummaryCollectionViewCell::hasRT() const {
    // A rating below 1 means no badge, so a movie without a score does not show 0 percent.
    return has(options_, MovieSummaryCollectionViewOptionCriticsScore) && trailer_ && trailer_->rottenTomatoesRating() >= 1;
}

bool MovieSummaryCollectionViewCell::hasRuntime() const {
    // No option governs the runtime; the row styles show it whenever the movie has one. setTrailer
    // relies on this test before it dereferences the details and their runtime.
    return trailer_ && trailer_->details() && trailer_->details()->runtimeString().has_value();
}

bool MovieSummaryCollectionViewCell::isOnBrivo() const {
    // This and isPreorderable compare the same availability in opposite ways, so at most one of
    // the two marks is shown for a movie. Each also needs its own option.
    return trailer_ && trailer_->details() && trailer_->details()->RodudIrl() &&
           trailer_->details()->availability() != StoreAvailabilityPreorder && has(options_, MovieSummaryCollectionViewOptionOnBrivo);
}

bool MovieSummaryCollectionViewCell::isPreorderable() const {
    return trailer_ && trailer_->details() && trailer_->details()->RodudIrl() &&
           trailer_->details()->availability() == StoreAvailabilityPreorder && has(options_, MovieSummaryCollectionViewOptionPreorder);
}

bool MovieSummaryCollectionViewCell::isFavorite() const { return trailer_ && trailer_->isFavorite(); }

// ---- Hooks ----

UIColorRef MovieSummaryCollectionViewCell::titleLabelTableCellTextColor() const { return UIColor_PJTheme::colorForMainText(); }

UIColorRef MovieSummaryCollectionViewCell::rottenTomatoesPercentageLabelTableCellTextColor() const {
    return UIColor_PJTheme::colorForMainText();
}

UIColorRef MovieSummaryCollectionViewCell::metadataTextColor() const { return UIColor_PJTheme::colorForSubtitleText(); }

// The 40 points make room for the rank at the left of the poster. The value goes into the
// constraints as a metric, which is why rowConstraintsKey carries it.
int64_t MovieSummaryCollectionViewCell::imageLeftInset() const { return hasOrdinals() ? 40 : 0; }

int64_t MovieSummaryCollectionViewCell::imageTopInset() const { return 5; }

void MovieSummaryCollectionViewCell::updateTextColors() {
    // Other styles stop here because the accessors below would make the missing labels: a poster
    // cell would gain four empty parts it does not show.
    if (style_ != MovieSummaryCollectionViewStyleLargeList) return;
    titleLabel_->setTextColor(titleLabelTableCellTextColor());
    rottenTomatoes()->percentage()->setTextColor(rottenTomatoesPercentageLabelTableCellTextColor());
    genresLabel()->setTextColor(metadataTextColor());
    actorsLabel()->setTextColor(metadataTextColor());
    runtimeLabel()->setTextColor(metadataTextColor());
}

UIColorRef MovieSummaryCollectionViewCell::_favoriteStarIconTintColor() const { return _favoriteStarIconDefaultTintColor(); }

// Coloured anew on each call, with whatever _favoriteStarIconTintColor answers at that moment,
// while _favoriteStarImage keeps its picture.
UIImageRef MovieSummaryCollectionViewCell::_favoriteStarIconImage() const {
    return UIImage_QVAdditions::qv_flatImageWithColor(UIImage::imageNamed("favorite_star_large"), _favoriteStarIconTintColor());
}

// ---- Filling ----

void MovieSummaryCollectionViewCell::setTrailer(std::shared_ptr<MovieSummary> summary) {
    // With null the cell forgets its movie and the marks that depend on one answer false, but
    // texts and poster stay as they were until the next movie or prepareForReuse. With a movie,
    // visibility and frames are still the last ones until updateLayout runs.
    trailer_ = std::move(summary);
    if (!trailer_) return;
    const MovieSummary& s = *trailer_;

    // Large thumbs take precedence over the TV test: a TV that uses them without being
    // higherDensityDeviceOnWifi gets Large, while one that does not use them gets ExtraLarge.
    int32_t size = PosterSizePoster;
    if (DisplayUtil::useLargeThumbs()) size = DisplayUtil::higherDensityDeviceOnWifi() ? PosterSizeExtraLarge : PosterSizeLarge;
    else if (isTV()) size = PosterSizeExtraLarge;
    image_->setUrl(s.posters() ? s.posters()->getPosterForSize(size) : nullptr);

    // Made for the first exclusive movie, and afterwards updated for every movie, so that a reused
    // cell does not show the last one's band.
    if (exclusiveLabel_ || isExclusive()) exclusiveLabel()->setHidden(!isExclusive());
    // Has to come before the rank is written: on a pad the rank is put around the label's present
    // text, and on a reused cell that would be the last movie's title with its rank already in it.
    _updateTitleLabel();

    const bool row = style_ == MovieSummaryCollectionViewStyleList || style_ == MovieSummaryCollectionViewStyleLargeList;
    // Read once for the configuration: the row's layout that follows uses them too.
    configurationResources_ = row || hasOrdinals() ? &MovieSummaryCellResources::current() : nullptr;
    // configurationResources_ is set here, as hasOrdinals() is one of the two conditions that
    // fetch it; the row block below stands on the other.
    if (hasOrdinals()) {
        // On a pad the rank becomes part of the title, for which
        // extraTitleHeightForSummary_withStyle_withOptions_ordinal reserves room. On other devices
        // it goes to a label of its own.
        if (isPad()) {
            titleLabel_->setText(NSString::stringWithFormat(configurationResources_->padOrdinalFormat, ordinal_, titleLabel_->text()));
        } else {
            ordinalLabel()->setText(NSString::stringWithFormat(configurationResources_->ordinalFormat, ordinal_));
        }
    }

    if (row) {
        // The details may be missing altogether. Each text then falls back to an empty string and
        // the rating to not yet rated, so a reused row shows nothing of its last movie. A missing
        // runtime is not blanked, because the row layouts hide its label.
        const auto& details = s.details();
        actorsLabel()->setText(details && details->cast() ? *details->cast() : std::string());
        ratingGlyph()->setImage(configurationResources_->ratingGlyph(details ? details->rating() : MovieRatingNotYetRated));
        genresLabel()->setText(details ? details->genreString().value_or(std::string()) : std::string());
        if (hasRuntime())
            runtimeLabel()->setText(NSString::stringWithFormat(configurationResources_->runtimeFormat, *details->runtimeString()));
    }
    // Without a score the badge keeps the last movie's data, and the layouts hide it.
    if (hasRT()) rottenTomatoes()->setMovieSummary(trailer_);
    // hasReleaseDate() has already checked the details, so they can be dereferenced here even
    // though the row block's null test does not apply.
    if (hasReleaseDate()) releaseDateLabel()->setText(s.details()->releaseDateStringShort().value_or(std::string()));
}

// Called by setTrailer for every style and again by layoutLargeList, because the starred title
// copies font and colour from the label at the time of the call. Setting either afterwards needs
// another call.
void MovieSummaryCollectionViewCell::_updateTitleLabel() {
    if (!trailer_) return;
    if (showsFavoriteIconInTitleForStyle(style_) && trailer_->isFavorite()) {
        auto title = std::make_shared<NSMutableAttributedString>(trailer_->title());
        NSAttributedString_QVAdditions::qv_appendString(*title, " ");
        NSAttributedString_QVAdditions::qv_appendImage(*title, _favoriteStarIconImage());
        // Font and colour are applied after the space and the star are appended, so that they
        // cover the whole string and not the title's words alone.
        NSAttributedString_QVAdditions::qv_setFont(*title, titleLabel_->font());
        NSAttributedString_QVAdditions::qv_setTextColor(*title, titleLabel_->textColor());
        titleLabel_->setAttributedText(std::move(title));
    } else {
        titleLabel_->setText(trailer_->title());
    }
}

void MovieSummaryCollectionViewCell::loadImage(bool animated) { image_->loadImage(animated); }

// ---- Layout ----

void MovieSummaryCollectionViewCell::setTranslatesAutoresizingMaskIntoConstraintsOnAllViews(bool translates) {
    // Turned on for posters, which are placed by frames, and off for rows, which are placed by
    // constraints. It reaches the subviews present at the time of the call, so a layout has to
    // make its views first.
    for (const auto& view : contentView()->subviews()) view->setTranslatesAutoresizingMaskIntoConstraints(translates);
}

// Goes through the accessors, so one call makes all twelve lazy parts, and a format can name any
// of them without meeting a null. The names are those used in the format strings. It belongs to
// rows: in a poster cell it would add visible labels at the corner.
Value MovieSummaryCollectionViewCell::constraintViews() {
    return Value::dictionary({{"image", Value(image_)},
                              {"exclusive", Value(exclusiveLabel())},
                              {"title", Value(titleLabel_)},
                              {"actors", Value(actorsLabel())},
                              {"genres", Value(genresLabel())},
                              {"runtime", Value(runtimeLabel())},
                              {"onBrivo", Value(onBrivoLabel())},
                              {"preorder", Value(preorderLabel())},
                              {"rating", Value(ratingGlyph())},
                              {"RT", Value(rottenTomatoes())},
                              {"releaseDate", Value(releaseDateLabel())},
                              {"separator", Value(separator())},
                              {"ordinal", Value(ordinalLabel())},
                              {"favorite", Value(favoriteIcon())}});
}

// Builds the views and metrics again for each format string, which is acceptable because it runs
// only for a mix of marks the cell has no constraints for. With ordinals the format
// "H:|-(ImageLeftInset)-[image(ImageWidth)]" puts the poster from 40 to 80, without them from 0 to
// 40.
void MovieSummaryCollectionViewCell::addConstraintWithFormat(const std::string& format) {
    const Value views = constraintViews();
    const Value metrics = Value::dictionary({{"ImageLeftInset", Value(imageLeftInset())},
                                             {"ImageTopInset", Value(imageTopInset())},
                                             {"ImageWidth", Value(40)},
                                             {"ImageHeight", Value(60)},
                                             {"SeparatorLeftInset", Value(separatorLeftInset_)},
                                             {"HalfPixelSpace", Value(QVRoundToPixel(0.5))}});
    contentView()->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, metrics, views));
}

// Hands the pointer over once and clears it. A layout that follows without a new setTrailer asks
// for the current resources again instead of using a pointer from an earlier configuration.
const MovieSummaryCellResources& MovieSummaryCollectionViewCell::takeConfigurationResources() {
    const MovieSummaryCellResources* resources = configurationResources_;
    configurationResources_ = nullptr;
    return resources ? *resources : MovieSummaryCellResources::current();
}

void MovieSummaryCollectionViewCell::updateLayout(bool) {
    // A row gets one chance per configuration to reuse a kept layout; layoutSublayersOfLayer takes
    // the flag down.
    looksUpRowLayout_ = isListStyle(style_);
    // Rows take out their constraints themselves, and only when their marks changed.
    if (!looksUpRowLayout_) {
        // The pending mark goes with the constraints: left standing, it would put a row's
        // constraints into a poster cell at the next layout pass.
        rowConstraintsPending_ = false;
        contentView()->removeConstraints(contentView()->constraints());
    }
    // A small row's looks stay only while the cell shows small rows.
    if (style_ != MovieSummaryCollectionViewStyleList) rowLookApplied_ = false;
    // The rows give the title and the band looks of their own: a grid layout after them sets its own again.
    if (!isGridStyle(style_)) {
        // The value stands for no poster look, so the next poster layout finds a difference and
        // sets the title's font, colour and alignment again.
        titleGridLookStyle_ = -1;
        exclusiveHasGridLook_ = false;
    }
    // A style that is none of the three is left without a layout.
    if (isGridStyle(style_)) layoutGrid();
    else if (style_ == MovieSummaryCollectionViewStyleList) layoutList();
    else if (style_ == MovieSummaryCollectionViewStyleLargeList) layoutLargeList();
}

// Stacks band, title, date and score under the poster, with y as the bottom edge so far. Its steps
// and the sum in heightForSummary_withStyle_withOptions have to change together, or cells overlap
// or leave gaps.
void MovieSummaryCollectionViewCell::layoutGrid() {
    const CGFloat w = imageWidthForStyle(style_), h = imageHeightForStyle(style_), inset = titleEdgeInsetsForStyle(style_);
    // For a 104 by 156 poster in the grid style with a band and a title 12 high: the band takes
    // 156 to 165, the title starts at 168 with x 6 and width 92, and y ends at 180, where the date
    // begins.
    CGFloat y = h;
    // A cell that showed a row before has this turned off; the frames set below need it on.
    setTranslatesAutoresizingMaskIntoConstraintsOnAllViews(true);
    image_->setPlaceholderImage(placeholder());
    // A poster to come shows the placeholder from now on, not only once its load starts: the list
    // starts loads only when its scrolling slows, and a reused cell would stay empty until then.
    if (image_->url() && !image_->loaded()) image_->setImage(placeholder());
    // Withdraws the fixed size a row layout gave the image view.
    image_->setImageSize(CGSizeZero);
    placeInCell(*image_, CGRectMake(0, 0, w, h));
    // The band's and the title's looks depend on the style alone: set once, they stay while the cell
    // shows grid styles, and each movie then sets only texts and frames.
    if (isExclusive()) {
        auto label = exclusiveLabel();
        // A yes or no is enough for the band, since its look is the same in the poster styles. The
        // title needs to remember which style it was dressed for, because its alignment differs
        // between them.
        if (!exclusiveHasGridLook_) {
            label->setBackgroundColor(UIColor_PJTheme::colorForExclusive());
            label->setFont(UIFont::boldSystemFontOfSize(7));
            label->setTextColor(UIColor_PJTheme::colorForExclusiveText());
            label->setTextAlignment(NSTextAlignmentCenter);
            label->setText(MovieSummaryCellResources::current().exclusiveBandText);
            exclusiveHasGridLook_ = true;
        }
        placeInCell(*label, CGRectMake(0, y, w, 9));
        y += 9;
    }
    if (hasTitle()) {
        if (titleGridLookStyle_ != style_) {
            titleLabel_->setFont(UIFont::boldSystemFontOfSize(10));
            titleLabel_->setTextColor(UIColor_PJTheme::colorForPosterText());
            titleLabel_->setNumberOfLines(2);
            titleLabel_->setTextAlignment(style_ == MovieSummaryCollectionViewStyleGrid ? NSTextAlignmentCenter : NSTextAlignmentLeft);
            titleGridLookStyle_ = style_;
        }
        // Takes both heights from the functions a list uses for its items, so the label gets the
        // room that was reserved. Without a movie both are 0.
        const CGFloat titleHeight =
            heightForTitleLabel_withStyle(trailer_.get(), style_) +
            extraTitleHeightForSummary_withStyle_withOptions_ordinal(trailer_.get(), style_, options_, ordinal_);
        placeInCell(*titleLabel_, CGRectMake(inset, y + 3, w - 2 * inset, titleHeight));
        y += titleHeight + 3;
    }
    // A reused cell must not keep the last movie's date or score where this one has none.
    if (releaseDateLabel_) releaseDateLabel_->setHidden(!hasReleaseDate());
    // The member pointers are tested rather than the accessors called, so cells without these
    // marks do not make the views just to hide them.
    if (rottenTomatoes_) rottenTomatoes_->setHidden(!hasRT());
    if (hasReleaseDate()) {
        auto label = releaseDateLabel();
        // The height is left open, so the label reports what its text needs at the poster's inner
        // width.
        const CGFloat fitted = label->sizeThatFits(CGSizeMake(w - 2 * inset, CGFLOAT_MAX)).height;
        label->setFrame(CGRectMake(inset, y, w - 2 * inset, fitted));
        y += fitted;
    }
    if (hasRT()) {
        auto badge = rottenTomatoes();
        badge->percentage()->setTextColor(UIColor_PJTheme::colorForSubtitleText());
        badge->percentage()->setFont(UIFont::boldSystemFontOfSize(9));
        // Asked after the font is set, since the badge's size follows from its text.
        const CGSize size = badge->sizeThatFits(CGSizeZero);
        // The grid centres the badge and shifts it 3 to the left: at width 104 and a badge of 40
        // it starts at (104 - 40) / 2 - 3 = 29. The other poster styles align it left, where an
        // inset of 0 gives a start of -6.
        if (style_ == MovieSummaryCollectionViewStyleGrid)
            badge->setFrame(CGRectMake((w - size.width) / 2 - 3, y, size.width, size.height));
        else
            badge->setFrame(CGRectMake(inset - 6, y, w - 2 * inset, size.height));
    }
}

// Sets the texts and visibility that change with the movie, then finds the constraints for this
// mix of marks or builds them. It makes every part of the cell, including the ones it hides.
void MovieSummaryCollectionViewCell::layoutList() {
    // Taken at the top so that the pointer is used up even when the method returns early with
    // constraints it already has.
    const MovieSummaryCellResources& resources = takeConfigurationResources();
    auto exclusive = exclusiveLabel();
    // The looks depend on the style alone: set once, they stay while the cell shows small rows.
    if (!rowLookApplied_) {
        titleLabel_->setFont(UIFont::systemFontOfSize(17));
        titleLabel_->setTextColor(titleLabelTableCellTextColor());
        titleLabel_->setBackgroundColor(nullptr);
        titleLabel_->setNumberOfLines(1);
        titleLabel_->setTextAlignment(NSTextAlignmentLeft);
        exclusive->setBackgroundColor(nullptr);
        exclusive->setFont(UIFont::systemFontOfSize(12));
        exclusive->setTextColor(UIColor_PJTheme::colorForExclusive());
        exclusive->setTextAlignment(NSTextAlignmentLeft);
        rottenTomatoes()->percentage()->setTextColor(rottenTomatoesPercentageLabelTableCellTextColor());
        rottenTomatoes()->percentage()->setFont(UIFont::systemFontOfSize(12));
        rowLookApplied_ = true;
    }
    // The texts follow the locale.
    exclusive->setText(resources.exclusiveRowText);
    exclusive->setHidden(!isExclusive());  // made just now for a first row: it follows the summary too
    onBrivoLabel()->setText(resources.onBrivoText);
    preorderLabel()->setText(resources.preorderText);

    // Visibility is set both ways for all parts, as a reused row may come from a movie with other
    // marks. The accessor calls also see to it that the views exist before the autoresizing
    // setting and the constraints below reach them.
    releaseDateLabel()->setHidden(true);
    rottenTomatoes()->setHidden(!hasRT());
    ratingGlyph()->setHidden(false);
    actorsLabel()->setHidden(false);
    genresLabel()->setHidden(false);
    titleLabel_->setHidden(false);
    separator()->setHidden(separatorHidden_);
    runtimeLabel()->setHidden(!hasRuntime());
    onBrivoLabel()->setHidden(!isOnBrivo());
    preorderLabel()->setHidden(!isPreorderable());
    ordinalLabel()->setHidden(!hasOrdinals());
    favoriteIcon()->setHidden(!isFavorite());
    setTranslatesAutoresizingMaskIntoConstraintsOnAllViews(false);
    image_->setPlaceholderImage(smallPlaceholder());
    // A poster that has arrived stays; until then the small placeholder replaces whatever the
    // image view held from another style or movie.
    if (!image_->loaded()) image_->setImage(smallPlaceholder());
    image_->setImageSize(CGSizeMake(40, 60));
    // Taken once style, movie and options are settled. On a match the rest is skipped and the
    // constraints go in later, if the row has to be solved at all.
    const RowConstraintsKey key = rowConstraintsKey();
    if (chooseRowConstraints(key)) return;
    rowConstraintsPending_ = false;
    // The old constraints must go before the new ones are added: they could contradict each other,
    // and keepRowConstraints keeps whatever the content view holds at the end.
    contentView()->removeConstraints(contentView()->constraints());

    auto content = contentView();
    addConstraintWithFormat("H:|-(ImageLeftInset)-[image(ImageWidth)]");
    addConstraintWithFormat("H:|-(SeparatorLeftInset)-[separator]-0-|");
    auto constraint = [](const std::shared_ptr<NSObject>& a, NSLayoutAttribute aa, NSLayoutRelation r,
                         const std::shared_ptr<NSObject>& b, NSLayoutAttribute ba, CGFloat multiplier, CGFloat constant) {
        return NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(a, aa, r, b, ba,
                                                                                                              multiplier, constant);
    };
    if (hasOrdinals()) {
        // The multiplier halves the poster's left edge: with an inset of 40 the rank's centre lies
        // at 20 or further right, the middle of the room before the poster. The second constraint
        // does the same with the content's left edge and so keeps the centre from going below 0.
        content->addConstraint(constraint(ordinalLabel(), NSLayoutAttributeCenterX, NSLayoutRelationGreaterThanOrEqual, image_,
                                          NSLayoutAttributeLeft, 0.5, 0));
        content->addConstraint(constraint(ordinalLabel(), NSLayoutAttributeCenterX, NSLayoutRelationGreaterThanOrEqual, content,
                                          NSLayoutAttributeLeft, 0.5, 0));
        content->addConstraint(constraint(ordinalLabel(), NSLayoutAttributeCenterY, NSLayoutRelationEqual, content,
                                          NSLayoutAttributeCenterY, 1, 0));
    }
    // With a star the title ends where its text ends, so the star follows it closely, and the free
    // room comes after the star. Without one the title runs to the fixed margin of 15, for which
    // its hugging, just below required, gives way.
    if (isFavorite()) {
        addConstraintWithFormat("H:[image]-10-[title]-4-[favorite(10)]-(>=15)-|");
        content->addConstraint(constraint(favoriteIcon(), NSLayoutAttributeTop, NSLayoutRelationEqual, image_,
                                          NSLayoutAttributeTop, 1, 9));
    } else {
        addConstraintWithFormat("H:[image]-10-[title]-15-|");
    }
    content->addConstraint(constraint(titleLabel_, NSLayoutAttributeTop, NSLayoutRelationEqual, image_, NSLayoutAttributeTop, 1, 4));
    // With a score the cast fills the room up to the badge; without one it has to keep at least 15
    // from the edge but may end earlier.
    addConstraintWithFormat(hasRT() ? "H:[image]-10-[rating]-5-[actors]-10-[RT]-15-|" : "H:[image]-10-[rating]-5-[actors]-(>=15)-|");
    addConstraintWithFormat("H:[image]-10-[genres(>=0@1)]");
    // At 500 this margin is stronger than the genres' resistance of 50, so a long text is
    // shortened to keep it, yet it can still give way to required constraints.
    addConstraintWithFormat("H:[genres]-(>=15@500)-|");
    // anchor names the last view on the left of the second line and trailing what the next mark on
    // the right stands before. With a runtime, an On Brivo mark and an exclusive mark, onBrivo
    // gets at least 10 after [runtime] and ends with "-15-|"; trailing turns into "-10-[onBrivo]",
    // and exclusive is set 10 to the left of it.
    std::string anchor = "[genres]";
    if (hasRuntime()) {
        addConstraintWithFormat(NSString::stringWithFormat("H:%@-0-[runtime]", anchor));
        addConstraintWithFormat("H:[runtime]-(>=15@200)-|");
        anchor = "[runtime]";
    }
    std::string trailing = "-15-|";
    if (isOnBrivo()) {
        addConstraintWithFormat(NSString::stringWithFormat("H:%@-(>=10)-[onBrivo]", anchor));
        addConstraintWithFormat(NSString::stringWithFormat("H:[onBrivo]%@", trailing));
        trailing = "-10-[onBrivo]";
    }
    if (isPreorderable()) {
        addConstraintWithFormat(NSString::stringWithFormat("H:%@-(>=10)-[preorder]", anchor));
        addConstraintWithFormat(NSString::stringWithFormat("H:[preorder]%@", trailing));
        trailing = "-10-[preorder]";
    }
    // The last of the marks, so trailing is not moved on. A mark added after it would have to
    // update trailing here first.
    if (isExclusive()) {
        addConstraintWithFormat(NSString::stringWithFormat("H:%@-(>=10)-[exclusive]", anchor));
        addConstraintWithFormat(NSString::stringWithFormat("H:[exclusive]%@", trailing));
    }
    // The vertical rules are the same for all marks: genres, runtime and the three marks hang from
    // the cast's bottom edge, hidden or not. What a movie shows changes the horizontal formats
    // above.
    for (const char* format :
         {"V:|-(ImageTopInset)-[image(ImageHeight)]-(>=5)-|", "V:[title][actors]", "V:[title]-1-[rating]", "V:[title]-5-[RT]",
          "V:[actors(>=15)]", "V:[actors]-(HalfPixelSpace)-[genres(>=0)]-(>=0)-|",
          "V:[actors]-(HalfPixelSpace)-[runtime(>=0)]-(>=0)-|", "V:[actors]-(HalfPixelSpace)-[onBrivo(>=0)]-(>=0)-|",
          "V:[actors]-(HalfPixelSpace)-[preorder(>=0)]-(>=0)-|", "V:[actors]-(HalfPixelSpace)-[exclusive(>=0)]-(>=0)-|",
          "V:[separator(HalfPixelSpace)]-(HalfPixelSpace)-|"})
        addConstraintWithFormat(format);
    // Called after the last constraint is in, because it copies the full set from the content
    // view.
    keepRowConstraints(key);
}

// Follows the steps of layoutList with larger fonts, but sets its looks on each call and leaves
// out the rank, the icon and the store marks. The exclusive band gets no constraints here;
// layoutSubviews lays it over the poster.
void MovieSummaryCollectionViewCell::layoutLargeList() {
    titleLabel_->setFont(UIFont::systemFontOfSize(30));
    titleLabel_->setTextColor(titleLabelTableCellTextColor());
    titleLabel_->setBackgroundColor(nullptr);
    titleLabel_->setNumberOfLines(1);
    titleLabel_->setTextAlignment(NSTextAlignmentLeft);
    _updateTitleLabel();  // the star inside the title takes the font just set
    auto exclusive = exclusiveLabel();
    exclusive->setBackgroundColor(UIColor_PJTheme::colorForExclusive());
    exclusive->setFont(UIFont::boldSystemFontOfSize(18));
    exclusive->setTextColor(UIColor_PJTheme::colorForExclusiveText());
    exclusive->setTextAlignment(NSTextAlignmentCenter);
    // The resources are taken for this one text, which also uses up the pointer left by
    // setTrailer.
    exclusive->setText(takeConfigurationResources().exclusiveLargeText);
    exclusive->setHidden(!isExclusive());
    rottenTomatoes()->percentage()->setTextColor(rottenTomatoesPercentageLabelTableCellTextColor());
    rottenTomatoes()->percentage()->setFont(UIFont::systemFontOfSize(22));

    releaseDateLabel()->setHidden(true);
    onBrivoLabel()->setHidden(true);
    preorderLabel()->setHidden(true);
    ordinalLabel()->setHidden(true);
    favoriteIcon()->setHidden(true);
    rottenTomatoes()->setHidden(!hasRT());
    ratingGlyph()->setHidden(false);
    actorsLabel()->setHidden(false);
    genresLabel()->setHidden(false);
    titleLabel_->setHidden(false);
    separator()->setHidden(separatorHidden_);
    runtimeLabel()->setHidden(!hasRuntime());
    setTranslatesAutoresizingMaskIntoConstraintsOnAllViews(false);
    image_->setPlaceholderImage(smallPlaceholder());
    if (!image_->loaded()) image_->setImage(smallPlaceholder());
    image_->setImageSize(CGSizeMake(250, 375));
    const RowConstraintsKey key = rowConstraintsKey();
    if (chooseRowConstraints(key)) return;
    rowConstraintsPending_ = false;
    contentView()->removeConstraints(contentView()->constraints());

    auto content = contentView();
    addConstraintWithFormat("H:|-(ImageLeftInset)-[image(ImageWidth)]");
    addConstraintWithFormat("H:[image]-45-[title]-15-|");
    // Puts the poster's top below the title's top by the font's distance from cap height to
    // ascent, so that it lines up with the capitals and not with the empty strip above them. The
    // font must be set by then, and the distance is part of the key, since it is fixed in the
    // constraint.
    content->addConstraint(NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        image_, NSLayoutAttributeTop, NSLayoutRelationEqual, titleLabel_, NSLayoutAttributeTop, 1,
        UIFont_QVAdditions::qv_distanceFromCapHeightToAscent(*titleLabel_->font())));
    content->addConstraint(NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        genresLabel(), NSLayoutAttributeCenterY, NSLayoutRelationEqual, ratingGlyph(), NSLayoutAttributeCenterY, 1, 0));
    // The genres start after the badge or, without a score, straight after the poster; runtime and
    // rating then follow from the genres.
    addConstraintWithFormat(hasRT() ? "H:[image]-40-[RT]-60-[genres]" : "H:[image]-45-[genres]");
    // The placeholder receives "[genres]", so with a runtime the format reads
    // "H:[genres]-35-[runtime]-35-[rating]" and without one "H:[genres]-35-[rating]".
    addConstraintWithFormat(NSString::stringWithFormat(hasRuntime() ? "H:%@-35-[runtime]-35-[rating]" : "H:%@-35-[rating]",
                                                       std::string("[genres]")));
    for (const char* format :
         {"H:[image]-45-[actors]-|", "V:|-(ImageTopInset)-[image(ImageHeight)]-(>=5)-|", "V:[rating(>=15)]", "V:[title]-10-[RT]",
          "V:[title]-6-[runtime]", "V:[title]-6-[genres(>=0)]-(>=0)-|", "V:[genres]-6-[actors]-(>=0)-|", "V:[actors(>=15)]"})
        addConstraintWithFormat(format);
    keepRowConstraints(key);
}

// Holds everything the two row layouts branch on or put into a constraint as a number. A new
// condition or changing metric in them has to be added here, or a row would be given constraints
// made for another mix. The flags become doubles so that the key is one run of numbers, which
// rowLayoutKey also takes in. Small rows use 0 for the font distance, as none of their constraints
// depends on it.
MovieSummaryCollectionViewCell::RowConstraintsKey MovieSummaryCollectionViewCell::rowConstraintsKey() const {
    const bool large = style_ == MovieSummaryCollectionViewStyleLargeList;
    return {double(style_), double(hasOrdinals()), double(isFavorite()), double(hasRT()), double(hasRuntime()),
            double(isOnBrivo()), double(isPreorderable()), double(isExclusive()), double(imageLeftInset()),
            double(imageTopInset()), separatorLeftInset_, QVRoundToPixel(0.5),
            large ? UIFont_QVAdditions::qv_distanceFromCapHeightToAscent(*titleLabel_->font()) : 0.0};
}

bool MovieSummaryCollectionViewCell::chooseRowConstraints(const RowConstraintsKey& key) {
    // A short list is searched in order. The match then moves to the front and the others keep
    // their sequence: from A, B, C a match on C gives C, A, B. The other methods take the front
    // entry as the one that applies to the cell now.
    auto it = std::find_if(rowConstraints_.begin(), rowConstraints_.end(), [&](const RowConstraints& kept) { return kept.key == key; });
    if (it == rowConstraints_.end()) return false;
    // The latest first: a list showing mostly one kind of row finds it at once.
    std::rotate(rowConstraints_.begin(), it, it + 1);
    // Put in when the row is solved: a row whose layout is kept takes its frames without them.
    rowConstraintsPending_ = true;
    // Nothing visible has changed in the constraints yet, so a layout pass has to be asked for:
    // that pass is where the choice is put in or found unnecessary.
    setNeedsLayout();
    return true;
}

// Puts the front entry in place, just before the row is solved. Without a pending choice the
// constraints already in the content view are the right ones.
void MovieSummaryCollectionViewCell::installChosenRowConstraints() {
    if (!rowConstraintsPending_) return;
    rowConstraintsPending_ = false;
    const auto& chosen = rowConstraints_.front().constraints;
    // A reused row showing the same marks as before still holds these very constraints: taking
    // them out and putting them back would only make its engine look at them again.
    if (contentView()->constraints() == chosen) return;
    contentView()->removeConstraints(contentView()->constraints());
    contentView()->addConstraints(chosen);
}

void MovieSummaryCollectionViewCell::keepRowConstraints(const RowConstraintsKey& key) {
    // A handful covers the mixes of marks a list shows; more would only hold memory.
    constexpr size_t kKeptLayouts = 8;
    // The last entry is the one unused for longest, because each match moves to the front. At
    // eight entries it goes, and the new one brings the count back to eight.
    if (rowConstraints_.size() == kKeptLayouts) rowConstraints_.pop_back();
    const RowViews views = rowViews();
    // One bit per role, numbered by position in rowViews: constraints that touch the image (0) and
    // the title (1) alone would give binary 11, which is 3. Fourteen roles fit into the 32 bits.
    // The content view has no role, and a constraint on one view has no second item, so both are
    // passed over.
    uint32_t mentioned = 0;
    for (const auto& c : contentView()->constraints())
        for (const auto& item : {c->firstItem(), c->secondItem()})
            for (size_t role = 0; item && role < views.size(); ++role)
                if (views[role] && item.get() == static_cast<NSObject*>(views[role])) mentioned |= 1u << role;
    // The poster's size counts as fixed when required equalities set both its width and its height
    // to plain numbers. A weaker priority, an inequality or a tie to another view would let the
    // size depend on something else, and a new image could then move the row.
    bool posterWidth = false, posterHeight = false;
    for (const auto& c : contentView()->constraints()) {
        if (c->firstItem().get() != static_cast<NSObject*>(image_.get()) || c->secondItem() || c->relation() != NSLayoutRelationEqual ||
            c->priority() < UILayoutPriorityRequired)
            continue;
        posterWidth = posterWidth || c->firstAttribute() == NSLayoutAttributeWidth;
        posterHeight = posterHeight || c->firstAttribute() == NSLayoutAttributeHeight;
    }
    // Goes in at the front, so the key and the constraints just built are what rowLayoutKey reads
    // next.
    rowConstraints_.insert(rowConstraints_.begin(),
                           RowConstraints{key, contentView()->constraints(), mentioned, posterWidth && posterHeight});
}

// The position in this array is the role number that the mentioned bits, rowLabel and the kept
// layouts use; moving an entry means changing rowLabel with it. The pointers are borrowed from the
// cell, and a part not made yet is null.
MovieSummaryCollectionViewCell::RowViews MovieSummaryCollectionViewCell::rowViews() const {
    return {image_.get(),          titleLabel_.get(),   exclusiveLabel_.get(), releaseDateLabel_.get(), ordinalLabel_.get(),
            favoriteIcon_.get(),   ratingGlyph_.get(),  actorsLabel_.get(),    genresLabel_.get(),      runtimeLabel_.get(),
            onBrivoLabel_.get(),   preorderLabel_.get(), separator_.get(),     rottenTomatoes_.get()};
}

// Describes all that decides the row's frames: the cell's sizes, the constraints chosen and, per
// view, what its size follows from. Two rows with equal keys get the same frames, so anything new
// that can move a view has to enter here.
MovieSummaryRowLayouts::Key MovieSummaryCollectionViewCell::rowLayoutKey(const RowViews& views) const {
    MovieSummaryRowLayouts::KeyBuilder key;
    const CGRect content = contentView()->frame();
    for (double n : {bounds().size.width, bounds().size.height, content.origin.x, content.origin.y, content.size.width,
                     content.size.height})
        key.addNumber(n);
    // The constraints the row lays out with: those chosen (or made) for its marks by its last
    // configuration, put in or not yet.
    if (rowConstraints_.empty()) {
        for (double n : rowConstraintsKey()) key.addNumber(n);
    } else {
        for (double n : rowConstraints_.front().key) key.addNumber(n);
    }
    // Before any constraints are kept, all bits are set and every existing view counts as
    // mentioned.
    const uint32_t mentioned = rowConstraints_.empty() ? ~0u : rowConstraints_.front().mentioned;
    // Each role adds a tag even when its view is missing, so the entries of two keys line up. The
    // shift is done before the &: with mentioned at 5, role 2 gives 1 and role 1 gives 0. The
    // poster is tested before the general case, since otherwise its arrival would change the key
    // through its own size.
    for (size_t role = 0; role < views.size(); ++role) {
        UIView* view = views[role];
        if (!view || !(mentioned >> role & 1u)) {
            // A view that no constraint names cannot push the others, so its text or size is left
            // out and rows differing there alone share a layout.
            key.addTag('-');
        } else if (view == image_.get() && !rowConstraints_.empty() && rowConstraints_.front().fixesPosterSize) {
            // Required constraints give the poster its size in both row styles, whatever image it
            // shows (the placeholder until the poster comes).
            key.addTag('p');
        } else if (const UILabel* label = rowLabel(role)) {
            // A label goes in with its text, font, line count and line break mode instead of its
            // size, which spares measuring the text just to look a layout up.
            key.addTag('l');
            key.addText(label->text());
            const UIFontRef& font = label->font();
            key.addText(font ? std::string_view(font->fontName()) : std::string_view());
            key.addNumber(font ? font->pointSize() : 0);
            key.addNumber(label->numberOfLines());
            key.addNumber(double(label->lineBreakMode()));
        } else {
            // The stars, rating pictures and badges have no text here to stand for them, so their
            // own reported size is used.
            key.addTag('v');
            const CGSize size = view->intrinsicContentSize();
            key.addNumber(size.width);
            key.addNumber(size.height);
        }
    }
    return key.key();
}

// The numbers must match the order in rowViews. The image, star, rating, separator and badge, at
// 0, 5, 6, 12 and 13, answer null and are described in another way by rowLayoutKey.
const UILabel* MovieSummaryCollectionViewCell::rowLabel(size_t role) const {
    // The roles of rowViews that are labels.
    switch (role) {
    case 1: return titleLabel_.get();
    case 2: return exclusiveLabel_.get();
    case 3: return releaseDateLabel_.get();
    case 4: return ordinalLabel_.get();
    case 7: return actorsLabel_.get();
    case 8: return genresLabel_.get();
    case 9: return runtimeLabel_.get();
    case 10: return onBrivoLabel_.get();
    case 11: return preorderLabel_.get();
    default: return nullptr;
    }
}

// Looks for frames solved earlier under the same key and gives them to this cell's own views,
// matched by role. On false the caller has the row solved as usual.
bool MovieSummaryCollectionViewCell::putBackRowLayout() {
    const RowViews views = rowViews();
    const MovieSummaryRowLayouts::Layout* kept = rowLayouts_->find(rowLayoutKey(views));
    if (!kept) return false;
    // Kept from row to row, so that putting frames back allocates nothing.
    std::vector<std::pair<UIView*, CGRect>>& frames = putBackScratch_;
    frames.clear();
    for (const auto& view : kept->views)
        if (view.role < views.size() && views[view.role]) frames.emplace_back(views[view.role], view.frame);
    // The count falls short when the kept layout has a role for which this cell has no view. The
    // frames are then not handed over, since part of the row would stay where it was.
    return frames.size() == kept->views.size() && UILayoutEngine::putBackFrames(*this, frames);
}

// Called after a row has been solved, to store its frames by role under the key that describes it
// now. Roles instead of pointers let the frames be applied to the views a role holds later.
void MovieSummaryCollectionViewCell::keepRowLayout() {
    const UILayoutEngine* engine = layoutEngine();
    // Without an up-to-date engine the frames are not a finished solution, and keeping them would
    // repeat a wrong layout for every row with this key.
    if (!engine || !engine->isUpToDate()) return;
    const RowViews views = rowViews();
    MovieSummaryRowLayouts::Layout layout;
    // Views placed by other means are left out, as putting a frame back for them would override
    // whatever else sets it.
    for (size_t role = 0; role < views.size(); ++role)
        if (views[role] && engine->placesByConstraints(views[role])) layout.views.push_back({role, views[role]->frame()});
    // A view placed by constraints that the row does not know of (a subclass's) would be left
    // where it is by a put-back layout: such a row is always solved.
    if (layout.views.size() != engine->placedByConstraintsCount()) return;
    rowLayouts_->keep(rowLayoutKey(views), std::move(layout));
}

void MovieSummaryCollectionViewCell::layoutSubviews() {
    // Runs first, because the band below is placed by the poster's frame and must see where this
    // pass put it.
    UICollectionViewCell::layoutSubviews();
    if (style_ == MovieSummaryCollectionViewStyleLargeList && isExclusive()) {
        const CGRect poster = image_->frame();
        // Lays the band over the poster's bottom 25 points at the poster's width: with the poster
        // ending at 300 it covers 275 to 300.
        exclusiveLabel()->setFrame(CGRectMake(CGRectGetMinX(poster), CGRectGetMaxY(poster) - 25, poster.size.width, 25));
    }
}

void MovieSummaryCollectionViewCell::layoutSublayersOfLayer(CALayer* layer) {
    // A row configured since its last layout puts back the layout kept for what it shows, before
    // its engine would solve; a row with none is solved here and its layout kept. Only a row that
    // solves needs the constraints chosen for its marks in place: one whose layout is put back
    // leaves the last ones in, and its engine, holding put-back frames, takes in the whole row
    // (these constraints by then) at its next change.
    const bool lookUp = looksUpRowLayout_ && rowLayouts_ && layoutEngine();
    // Cleared before the outcome is known, so further passes for the same configuration skip the
    // lookup. Such a pass either keeps frames that were put back or solves the row.
    looksUpRowLayout_ = false;
    const bool putBack = lookUp && putBackRowLayout();
    // A poster arriving for a row whose layout was put back (the list loads the visible ones when
    // the scrolling slows): its size is fixed, so the frames put back stand and nothing is solved.
    const bool stands = putBack || (!lookUp && isListStyle(style_) && !rowConstraints_.empty() &&
                                    rowConstraints_.front().fixesPosterSize &&
                                    UILayoutEngine::keepPutBackFramesDespite(*this, image_.get()));
    // Has to precede the base class call, in which the engine solves: installed after it, the
    // chosen constraints would miss this pass.
    if (!stands) installChosenRowConstraints();
    UICollectionViewCell::layoutSublayersOfLayer(layer);
    // The frames are final only after the base class has run. A layout that was just put back is
    // already kept and need not be stored again.
    if (lookUp && !putBack) keepRowLayout();
}

void MovieSummaryCollectionViewCell::prepareForReuse() {
    UICollectionViewCell::prepareForReuse();
    // Leaving its URL clears the poster; a cell that had none shows the placeholder. (Setting the
    // placeholder first only to clear it would cost the image view a change.)
    if (!image_->url()) image_->setImage(placeholder());
    // Comes after the test above, which needs the old URL to tell whether the cell had a poster.
    image_->setUrl(nullptr);
    // From here to the next setTrailer the marks that depend on a movie answer false, and the cell
    // no longer holds on to the old one.
    trailer_ = nullptr;
    separatorHidden_ = false;
    // A row keeps its constraints for the next movie: they stay when its marks are the same.
    if (!isListStyle(style_)) {
        // As in updateLayout, a choice still waiting is dropped with the constraints, so that it
        // cannot return in a cell that shows posters.
        rowConstraintsPending_ = false;
        contentView()->removeConstraints(contentView()->constraints());
    }
}

void MovieSummaryCollectionViewCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    // Clears the background after the base class has run, on selecting and deselecting alike. The
    // colour given in configureSubviews does not come back by itself once this has been called.
    setBackgroundColor(nullptr);
}
