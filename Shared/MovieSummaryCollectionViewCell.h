#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AsynchronousImageView.h"
#include "Foundation/NSIndexPath.h"
#include "MovieSummaryCollectionViewRottenTomatoes.h"
#include "MovieSummaryCollectionViewTypes.h"
#include "MovieSummaryRowLayouts.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UIImageView.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UILabel.h"

class MovieSummary;
class MovieSummaryCellResources;
class UICollectionView;

// One movie in a poster grid, a strip or a list row. The owning list hands it a style and an options
// mask before each use (MovieSummaryCollectionViewTypes.h), then the summary, then asks for a layout:
// grid and strip styles (0 to 3) place their views by frame under the poster, list styles (4, 5) by
// visual-format constraints. The poster loads only when the list says so (loadImage), so fast
// scrolling does not start downloads. The poster and the title exist from the start; every other view
// is made the first time it is asked for and then kept for the cell's life. Main thread only.
class MovieSummaryCollectionViewCell : public UICollectionViewCell {
public:
    explicit MovieSummaryCollectionViewCell(CGRect frame = CGRectZero);
    ~MovieSummaryCollectionViewCell() override;

    // --- Class answers: poster sizes (points) by device, item sizes by style ---
    static CGFloat widthForGridPoster();
    static CGFloat heightForGridPoster();
    static CGFloat widthForSwooshPoster();
    static CGFloat heightForSwooshPoster();
    static CGFloat widthForCalendarPoster();
    static CGFloat heightForCalendarPoster();
    static CGFloat imageWidthForStyle(MovieSummaryCollectionViewStyle style);
    static CGFloat imageHeightForStyle(MovieSummaryCollectionViewStyle style);
    // The horizontal inset of the title, release date and badge under a poster.
    static CGFloat titleEdgeInsetsForStyle(MovieSummaryCollectionViewStyle style);
    static bool showsFavoriteIconInTitleForStyle(MovieSummaryCollectionViewStyle style);
    // Grid styles: the poster's; list styles: what the list leaves inside its insets.
    static CGFloat widthForStyle_inCollectionView(MovieSummaryCollectionViewStyle style, UICollectionView& collectionView);
    static CGFloat heightForStyle_inCollectionView(MovieSummaryCollectionViewStyle style, UICollectionView& collectionView);
    // The title in bold 10 within the poster's width less the insets, at most 30 high; 0 without a title.
    static CGFloat heightForTitleLabel_withStyle(const MovieSummary* summary, MovieSummaryCollectionViewStyle style);
    // The item height: the poster and what the options add under it (grid styles); 70 and 250 for rows.
    static CGFloat heightForSummary_withStyle_withOptions(const MovieSummary* summary, MovieSummaryCollectionViewStyle style,
                                                          MovieSummaryCollectionViewOptions options);
    // What a tablet's ranked grid adds to that height at the given rank: its titles begin with the
    // rank ("4. "), which can take the title to a second line. 0 everywhere else.
    static CGFloat extraTitleHeightForSummary_withStyle_withOptions_ordinal(const MovieSummary* summary,
                                                                            MovieSummaryCollectionViewStyle style,
                                                                            MovieSummaryCollectionViewOptions options,
                                                                            int64_t ordinal);

    static UIImageRef placeholder();
    static UIImageRef smallPlaceholder();
    static UIImageRef _favoriteStarImage();
    static UIColorRef _favoriteStarIconDefaultTintColor();

    // --- Configuration, in the order the list gives it ---
    int64_t ordinal() const { return ordinal_; }
    void setOrdinal(int64_t ordinal) { ordinal_ = ordinal; }
    MovieSummaryCollectionViewStyle style() const { return style_; }
    void setStyle(MovieSummaryCollectionViewStyle style) { style_ = style; }
    MovieSummaryCollectionViewOptions options() const { return options_; }
    void setOptions(MovieSummaryCollectionViewOptions options) { options_ = options; }
    const std::shared_ptr<MovieSummary>& trailer() const { return trailer_; }
    // Stores the summary and fills the views; a nil summary leaves them as they are.
    void setTrailer(std::shared_ptr<MovieSummary> summary);
    const std::optional<NSIndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(std::optional<NSIndexPath> path) { indexPath_ = std::move(path); }
    CGFloat separatorLeftInset() const { return separatorLeftInset_; }
    void setSeparatorLeftInset(CGFloat inset) { separatorLeftInset_ = inset; }
    bool separatorHidden() const { return separatorHidden_; }
    void setSeparatorHidden(bool hidden) { separatorHidden_ = hidden; }
    // Lays the views out for the style, options and summary (the argument is not consulted).
    void updateLayout(bool animated);
    // The list's kept row layouts (list styles): a row that shows what a kept layout showed puts its
    // frames back instead of measuring its texts and solving; one that finds none keeps its own
    // once solved. Without them every row is solved.
    const std::shared_ptr<MovieSummaryRowLayouts>& rowLayouts() const { return rowLayouts_; }
    void setRowLayouts(std::shared_ptr<MovieSummaryRowLayouts> layouts) { rowLayouts_ = std::move(layouts); }
    // Starts the poster's load (with its fade when animated).
    void loadImage(bool animated);

    // --- Views ---
    const std::shared_ptr<AsynchronousImageView>& image() const { return image_; }
    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    std::shared_ptr<UILabel> exclusiveLabel();
    std::shared_ptr<UILabel> releaseDateLabel();
    std::shared_ptr<UILabel> ordinalLabel();
    std::shared_ptr<UIImageView> favoriteIcon();
    std::shared_ptr<UIImageView> ratingGlyph();
    std::shared_ptr<UILabel> actorsLabel();
    std::shared_ptr<UILabel> genresLabel();
    std::shared_ptr<UILabel> runtimeLabel();
    std::shared_ptr<UILabel> onBrivoLabel();
    std::shared_ptr<UILabel> preorderLabel();
    std::shared_ptr<UIView> separator();
    std::shared_ptr<MovieSummaryCollectionViewRottenTomatoes> rottenTomatoes();
    // Whether a lazily made view exists yet (tests, and layouts that must not make one).
    bool hasMadeView(const std::string& key) const;

    // --- What the summary and options call for ---
    bool hasTitle() const;
    bool isExclusive() const;
    bool hasOrdinals() const;
    bool hasReleaseDate() const;
    bool hasRT() const;
    bool hasRuntime() const;
    bool isOnBrivo() const;
    bool isPreorderable() const;
    bool isFavorite() const;

    // --- Hooks for subclasses ---
    virtual UIColorRef titleLabelTableCellTextColor() const;
    virtual UIColorRef rottenTomatoesPercentageLabelTableCellTextColor() const;
    virtual UIColorRef metadataTextColor() const;
    virtual int64_t imageLeftInset() const;
    virtual int64_t imageTopInset() const;
    // Large rows only: re-applies the hooks' text colours.
    void updateTextColors();

    void setTranslatesAutoresizingMaskIntoConstraintsOnAllViews(bool translates);
    // Visual-format constraints over the cell's views (keys "image", "title", "actors", ... ) with its
    // metrics, added to the content view. Makes every lazily made view.
    void addConstraintWithFormat(const std::string& format);
    // Sets the title's text (with the favourite star inside it in the large rows).
    void _updateTitleLabel();
    UIImageRef _favoriteStarIconImage() const;
    virtual UIColorRef _favoriteStarIconTintColor() const;

    void layoutSublayersOfLayer(CALayer* layer) override;
    void layoutSubviews() override;
    void prepareForReuse() override;
    void setSelected(bool selected) override;

protected:
    // Makes the poster and the title; a subclass adds its own views in its constructor after it.
    void configureSubviews();

private:
    // A grid title's height for the given text (kept per text and width).
    static CGFloat heightForTitleText(const std::string& text, MovieSummaryCollectionViewStyle style);
    void layoutGrid();
    void layoutList();
    void layoutLargeList();
    void addToContent(const std::shared_ptr<UIView>& view);
    // The resources read by the last setTrailer (read now when there are none), for this layout only.
    const MovieSummaryCellResources& takeConfigurationResources();
    Value constraintViews();
    // What a row's constraints depend on besides its views: the style, the views shown and the
    // insets. Rows that call for the same constraints as last time put those back.
    using RowConstraintsKey = std::array<double, 13>;
    RowConstraintsKey rowConstraintsKey() const;
    // Makes the kept set for these marks the row's (true), to be put in when the row is solved;
    // false when there is none.
    bool chooseRowConstraints(const RowConstraintsKey& key);
    void installChosenRowConstraints();
    void keepRowConstraints(const RowConstraintsKey& key);
    // The row's views in a fixed order, the roles kept layouts number them by (nullptr where a
    // view is not made).
    using RowViews = std::array<UIView*, 14>;
    RowViews rowViews() const;
    // Everything a row's frames depend on: its size, its constraints' key, and what decides its
    // views' intrinsic sizes (texts and fonts, glyph sizes).
    MovieSummaryRowLayouts::Key rowLayoutKey(const RowViews& views) const;
    // The label of a role, nullptr for the roles that are not labels (or not made).
    const UILabel* rowLabel(size_t role) const;
    // Puts back the kept layout of what the row shows now; false when there is none.
    bool putBackRowLayout();
    void keepRowLayout();

    std::shared_ptr<MovieSummary> trailer_;
    std::optional<NSIndexPath> indexPath_;
    MovieSummaryCollectionViewStyle style_ = MovieSummaryCollectionViewStyleGrid;
    MovieSummaryCollectionViewOptions options_ = 0;
    int64_t ordinal_ = 0;
    CGFloat separatorLeftInset_ = 0;
    bool separatorHidden_ = false;
    // The grid style the title was last given its grid look for (-1: none, or a row's look since),
    // and whether the exclusive band has its grid look.
    MovieSummaryCollectionViewStyle titleGridLookStyle_ = -1;
    bool exclusiveHasGridLook_ = false;
    // Whether the title, the exclusive mark and the critics score have the small row's looks.
    bool rowLookApplied_ = false;
    // Read by setTrailer for the layout that follows it.
    const MovieSummaryCellResources* configurationResources_ = nullptr;

    std::shared_ptr<AsynchronousImageView> image_;
    std::shared_ptr<UILabel> titleLabel_, exclusiveLabel_, releaseDateLabel_, ordinalLabel_, actorsLabel_, genresLabel_,
        runtimeLabel_, onBrivoLabel_, preorderLabel_;
    std::shared_ptr<UIImageView> favoriteIcon_, ratingGlyph_;
    std::shared_ptr<UIView> separator_;
    std::shared_ptr<MovieSummaryCollectionViewRottenTomatoes> rottenTomatoes_;
    // The constraints the last few row layouts made, each with its key, the latest first (the
    // front is the set of the row's current marks): a reused row configured in a way it was laid
    // out before chooses that set instead of parsing its formats anew, and puts it in when it
    // solves. Several are kept because the marks a chart row shows (critics score, runtime, store,
    // exclusive, favourite) vary from movie to movie as the list scrolls.
    struct RowConstraints {
        RowConstraintsKey key{};
        std::vector<NSLayoutConstraintRef> constraints;
        // The roles (rowViews) the constraints mention: the others keep their frames whatever
        // they show.
        uint32_t mentioned = 0;
        // Whether required constraints give the poster its width and height: then an image
        // arriving for it changes no frame of the row.
        bool fixesPosterSize = false;
    };
    std::vector<RowConstraints> rowConstraints_;
    std::shared_ptr<MovieSummaryRowLayouts> rowLayouts_;
    // Configured as a row since its last layout: the layout is looked up (at the layout itself,
    // after everything the list sets on a row, the poster included).
    bool looksUpRowLayout_ = false;
    // The front of rowConstraints_ is chosen for the row's marks but not yet put in.
    bool rowConstraintsPending_ = false;
    std::vector<std::pair<UIView*, CGRect>> putBackScratch_;
};
