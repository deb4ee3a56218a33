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

namespace {

bool pjaxSafeCategoriesInstalled = false;

// The order is part of the behaviour: the movie cell's category goes in before the one on UIView,
// so its super calls reach the platform's own answers; the categories on UIView's subclasses come
// after it, so theirs pass through it; ShowtimesView's before its two subclasses'. Names without an
// anchor are categories not built in this program (or not on this branch yet): they are installed
// by name when some file registers them, else skipped.
const QVSafeCategoryEntry kPJAccessibilityCategories[] = {
    {"MovieSummaryCollectionViewCellAccessibility", nullptr},
    {"PJUIViewAccessibility", &QVAXCategory_PJUIViewAccessibility},
    {"PJUILabelAccessibility", &QVAXCategory_PJUILabelAccessibility},
    {"PJUIScrollViewAccessibility", &QVAXCategory_PJUIScrollViewAccessibility},
    {"PJUIButtonAccessibility", &QVAXCategory_PJUIButtonAccessibility},
    {"PJUITableViewCellAccessibility", &QVAXCategory_PJUITableViewCellAccessibility},
    {"PJUICollectionViewAccessibility", &QVAXCategory_PJUICollectionViewAccessibility},
    {"QVSegmentedControlAccessibility", nullptr},
    {"QVKZExpandingLabelAccessibility", nullptr},
    {"FeaturedSlideshowAccessibility", nullptr},
    {"FeaturedItemViewAccessibility", nullptr},
    {"RatingImageGeneratorAccessibility", nullptr},
    {"TrailersViewController_iPhoneAccessibility", nullptr},
    {"ShowtimeAccessibility", nullptr},
    {"DetailsViewController_iPadAccessibility", nullptr},
    {"PJUITextViewAccessibility", &QVAXCategory_PJUITextViewAccessibility},
    {"PJMoreButtonAccessibility", nullptr},
    {"QVTabBarControllerAccessibility", nullptr},
    {"MovieSummaryCollectionViewRottenTomatoesAccessibility", nullptr},
    {"MovieSummaryCollectionViewCellWithShowtimesAccessibility", nullptr},
    {"CalendarHeaderViewAccessibility", nullptr},
    {"TrailerSwooshCellAccessibility", nullptr},
    {"BaseSwooshViewAccessibility", nullptr},
    {"CalendarHeader_iPadAccessibility", nullptr},
    {"MovieShowtimesViewAccessibility", nullptr},
    {"MovieShowingAccessibility", nullptr},
    {"DatePickerButtonAccessibility", nullptr},
    {"NearLocationViewAccessibility", nullptr},
    {"DeleteViewAccessibility", nullptr},
    {"MovieShowtimeListItemAccessibility", nullptr},
    {"MovieShowtimesBarAccessibility", nullptr},
    {"ControlBarSplitViewControllerAccessibility", nullptr},
    {"ImageSwooshCellAccessibility", nullptr},
    {"PJGalleryCellAccessibility", nullptr},
    {"PJGalleryViewControllerAccessibility", nullptr},
    {"RelatedContentViewAccessibility", nullptr},
    {"RelatedContentTableViewCellAccessibility", nullptr},
    {"RottenTomatoesButtonAccessibility", nullptr},
    {"DetailsViewAccessibility", nullptr},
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
