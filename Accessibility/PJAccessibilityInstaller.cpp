#include <iterator>

#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"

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

namespace {

bool pjaxSafeCategoriesInstalled = false;

// The order is part of the behaviour: the movie cell's category goes in before the one on UIView,
// so its super calls reach the platform's own answers; the categories on UIView's subclasses come
// after it, so theirs pass through it; ShowtimesView's before its two subclasses'. Names without an
// anchor are categories not built in this program (or not on this branch yet): they are installed
// by name when some file registers them, else skipped.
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
    {"ShowtimeAccessibility", nullptr},
    {"DetailsViewController_iPadAccessibility", &QVAXCategory_DetailsViewController_iPadAccessibility},
    {"PJUITextViewAccessibility", &QVAXCategory_PJUITextViewAccessibility},
    {"PJMoreButtonAccessibility", &QVAXCategory_PJMoreButtonAccessibility},
    {"QVTabBarControllerAccessibility", nullptr},
    {"MovieSummaryCollectionViewRottenTomatoesAccessibility", &QVAXCategory_MovieSummaryCollectionViewRottenTomatoesAccessibility},
    {"MovieSummaryCollectionViewCellWithShowtimesAccessibility", nullptr},
    {"CalendarHeaderViewAccessibility", nullptr},
    {"TrailerSwooshCellAccessibility", &QVAXCategory_TrailerSwooshCellAccessibility},
    {"BaseSwooshViewAccessibility", &QVAXCategory_BaseSwooshViewAccessibility},
    {"CalendarHeader_iPadAccessibility", nullptr},
    {"MovieShowtimesViewAccessibility", nullptr},
    {"MovieShowingAccessibility", nullptr},
    {"DatePickerButtonAccessibility", nullptr},
    {"NearLocationViewAccessibility", nullptr},
    {"DeleteViewAccessibility", nullptr},
    {"MovieShowtimeListItemAccessibility", nullptr},
    {"MovieShowtimesBarAccessibility", nullptr},
    {"ControlBarSplitViewControllerAccessibility", &QVAXCategory_ControlBarSplitViewControllerAccessibility},
    {"ImageSwooshCellAccessibility", &QVAXCategory_ImageSwooshCellAccessibility},
    {"PJGalleryCellAccessibility", &QVAXCategory_PJGalleryCellAccessibility},
    {"PJGalleryViewControllerAccessibility", &QVAXCategory_PJGalleryViewControllerAccessibility},
    {"RelatedContentViewAccessibility", &QVAXCategory_RelatedContentViewAccessibility},
    {"RelatedContentTableViewCellAccessibility", &QVAXCategory_RelatedContentTableViewCellAccessibility},
    {"RottenTomatoesButtonAccessibility", &QVAXCategory_RottenTomatoesButtonAccessibility},
    {"DetailsViewAccessibility", &QVAXCategory_DetailsViewAccessibility},
    {"ShowtimesViewAccessibility", nullptr},
    {"ShowtimesView_iPadAccessibility", nullptr},
    {"ShowtimesView_iPhoneAccessibility", nullptr},
};

}  // namespace

void PJAccessibilityInstallSafeCategories() {
    if (pjaxSafeCategoriesInstalled) return;
    pjaxSafeCategoriesInstalled = true;
    QVAccessibilityInstallSafeCategories(kPJAccessibilityCategories, std::size(kPJAccessibilityCategories));
}

bool PJAccessibilitySafeCategoriesInstalled() { return pjaxSafeCategoriesInstalled; }
