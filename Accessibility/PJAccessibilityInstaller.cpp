/*
 * Gathers the program's accessibility categories into one ordered table and hands it to the shared
 * installer a single time. Each declaration below supplies the anchor whose address its table row
 * takes, and the row pairs that anchor with the category's name as a string. A file-local flag
 * guards the installation and also answers the query at the end. Callers need only the two
 * functions at the bottom; what they set off is decided by the table.
 */
#include <iterator>

#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"

// A new category needs a declaration here as well as a row in the table: without the declaration
// the row's anchor does not compile, and without the row the category is not among those handed to
// the installer. Since the rows take the anchors' addresses, this file refers to each category's
// own file, which makes a linker that picks objects out of a static library on demand bring that
// file in.
QVAX_DECLARE_SAFE_CATEGORY(PJUIViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(PJUILabelAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(PJUIScrollViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(PJUIButtonAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(PJUITableViewCellAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(PJUICollectionViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(PJUITextViewAccessibility);
// Browsing screens and the movie page.
QVAX_DECLARE_SAFE_CATEGORY(BaseSwooshViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(DetailsViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(DetailsViewController_iPadAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(TrailersViewController_iPhoneAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(ControlBarSplitViewControllerAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(PJGalleryViewControllerAccessibility);
// Stands in the middle of this list yet first in the table. The order of these declarations has no
// effect; only the order of the rows counts.
QVAX_DECLARE_SAFE_CATEGORY(MovieSummaryCollectionViewCellAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVSegmentedControlAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(FeaturedSlideshowAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(FeaturedItemViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(RatingImageGeneratorAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(PJMoreButtonAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(MovieSummaryCollectionViewRottenTomatoesAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(TrailerSwooshCellAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(ImageSwooshCellAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(PJGalleryCellAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(RelatedContentViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(RelatedContentTableViewCellAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(RottenTomatoesButtonAccessibility);
// Showtimes, theaters and the calendar.
QVAX_DECLARE_SAFE_CATEGORY(ShowtimeAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(MovieSummaryCollectionViewCellWithShowtimesAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(CalendarHeaderViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(CalendarHeader_iPadAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(MovieShowtimesViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(MovieShowingAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(DatePickerButtonAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(NearLocationViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(DeleteViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(MovieShowtimeListItemAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(MovieShowtimesBarAccessibility);
// These three keep the same order here as in the table, where the order matters.
QVAX_DECLARE_SAFE_CATEGORY(ShowtimesViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(ShowtimesView_iPadAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(ShowtimesView_iPhoneAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(TheaterTitleLabelAccessibility);

namespace {

// Starts false, turns true on the first call to install and is not set back, so the installation
// happens at most once in a run of the program.
bool pjaxSafeCategoriesInstalled = false;

// The order is part of the behaviour: the movie cell's category goes in before the one on UIView,
// so its super calls reach the platform's own answers; the categories on UIView's subclasses come
// after it, so theirs pass through it; ShowtimesView's before its two subclasses'. Names without an
// anchor are categories whose targets this program does not have: they are installed by name when
// some file registers them, else skipped.
const QVSafeCategoryEntry kPJAccessibilityCategories[] = {
    {"MovieSummaryCollectionViewCellAccessibility", &QVAXCategory_MovieSummaryCollectionViewCellAccessibility},
    {"PJUIViewAccessibility", &QVAXCategory_PJUIViewAccessibility},
    {"PJUILabelAccessibility", &QVAXCategory_PJUILabelAccessibility},
    {"PJUIScrollViewAccessibility", &QVAXCategory_PJUIScrollViewAccessibility},
    {"PJUIButtonAccessibility", &QVAXCategory_PJUIButtonAccessibility},
    {"PJUITableViewCellAccessibility", &QVAXCategory_PJUITableViewCellAccessibility},
    {"PJUICollectionViewAccessibility", &QVAXCategory_PJUICollectionViewAccessibility},
    {"QVSegmentedControlAccessibility", &QVAXCategory_QVSegmentedControlAccessibility},
    {"QVKZExpandingLabelAccessibility", nullptr},
    {"FeaturedSlideshowAccessibility", &QVAXCategory_FeaturedSlideshowAccessibility},
    {"FeaturedItemViewAccessibility", &QVAXCategory_FeaturedItemViewAccessibility},
    {"RatingImageGeneratorAccessibility", &QVAXCategory_RatingImageGeneratorAccessibility},
    {"TrailersViewController_iPhoneAccessibility", &QVAXCategory_TrailersViewController_iPhoneAccessibility},
    {"ShowtimeAccessibility", &QVAXCategory_ShowtimeAccessibility},
    {"DetailsViewController_iPadAccessibility", &QVAXCategory_DetailsViewController_iPadAccessibility},
    {"PJUITextViewAccessibility", &QVAXCategory_PJUITextViewAccessibility},
    {"PJMoreButtonAccessibility", &QVAXCategory_PJMoreButtonAccessibility},
    {"QVTabBarControllerAccessibility", nullptr},
    {"MovieSummaryCollectionViewRottenTomatoesAccessibility", &QVAXCategory_MovieSummaryCollectionViewRottenTomatoesAccessibility},
    {"MovieSummaryCollectionViewCellWithShowtimesAccessibility", &QVAXCategory_MovieSummaryCollectionViewCellWithShowtimesAccessibility},
    {"CalendarHeaderViewAccessibility", &QVAXCategory_CalendarHeaderViewAccessibility},
    {"TrailerSwooshCellAccessibility", &QVAXCategory_TrailerSwooshCellAccessibility},
    {"BaseSwooshViewAccessibility", &QVAXCategory_BaseSwooshViewAccessibility},
    {"CalendarHeader_iPadAccessibility", &QVAXCategory_CalendarHeader_iPadAccessibility},
    {"MovieShowtimesViewAccessibility", &QVAXCategory_MovieShowtimesViewAccessibility},
    {"MovieShowingAccessibility", &QVAXCategory_MovieShowingAccessibility},
    {"DatePickerButtonAccessibility", &QVAXCategory_DatePickerButtonAccessibility},
    {"NearLocationViewAccessibility", &QVAXCategory_NearLocationViewAccessibility},
    {"DeleteViewAccessibility", &QVAXCategory_DeleteViewAccessibility},
    {"MovieShowtimeListItemAccessibility", &QVAXCategory_MovieShowtimeListItemAccessibility},
    {"MovieShowtimesBarAccessibility", &QVAXCategory_MovieShowtimesBarAccessibility},
    {"ControlBarSplitViewControllerAccessibility", &QVAXCategory_ControlBarSplitViewControllerAccessibility},
    {"ImageSwooshCellAccessibility", &QVAXCategory_ImageSwooshCellAccessibility},
    {"PJGalleryCellAccessibility", &QVAXCategory_PJGalleryCellAccessibility},
    {"PJGalleryViewControllerAccessibility", &QVAXCategory_PJGalleryViewControllerAccessibility},
    {"RelatedContentViewAccessibility", &QVAXCategory_RelatedContentViewAccessibility},
    {"RelatedContentTableViewCellAccessibility", &QVAXCategory_RelatedContentTableViewCellAccessibility},
    {"RottenTomatoesButtonAccessibility", &QVAXCategory_RottenTomatoesButtonAccessibility},
    {"DetailsViewAccessibility", &QVAXCategory_DetailsViewAccessibility},
    {"ShowtimesViewAccessibility", &QVAXCategory_ShowtimesViewAccessibility},
    {"ShowtimesView_iPadAccessibility", &QVAXCategory_ShowtimesView_iPadAccessibility},
    {"ShowtimesView_iPhoneAccessibility", &QVAXCategory_ShowtimesView_iPhoneAccessibility},
    {"TheaterTitleLabelAccessibility", &QVAXCategory_TheaterTitleLabelAccessibility},
};

}  // namespace

// May be called again at no cost: calls after the first return before they touch the table.
void PJAccessibilityInstallSafeCategories() {
    if (pjaxSafeCategoriesInstalled) return;
    // Set before the installer runs, not after, so that a call arriving from within the
    // installation returns at once instead of starting on the table a second time.
    pjaxSafeCategoriesInstalled = true;
    // The count comes from the array's type, so adding or removing a row needs no change here.
    // Rows with a null anchor are counted and passed on like the others.
    QVAccessibilityInstallSafeCategories(kPJAccessibilityCategories, std::size(kPJAccessibilityCategories));
}

// True from the moment installation begins. It tells that the table was handed over, not that each
// category in it found its target, since entries may be skipped.
bool PJAccessibilitySafeCategoriesInstalled() { return pjaxSafeCategoriesInstalled; }
