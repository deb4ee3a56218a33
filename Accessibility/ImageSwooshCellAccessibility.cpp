// A picture in the movie page's gallery strip: which one of how many ("Gallery image 2 of 12"); a tap
// opens it in the full-screen gallery.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAXSwooshCellFocus.h"
#include "PJAccessibilitySupport.h"
#include "Foundation/NSString.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UIView.h"

// Makes each cell an image that is also a button, and works out its label on demand from its place
// in the enclosing collection view. Nothing is stored on the cell, so the spoken position follows
// the strip as its items change.
QVAX_SAFE_CATEGORY(ImageSwooshCellAccessibility, "ImageSwooshCell") {
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits",
                                                  [](const UIView&) { return UIAccessibilityTraitImage | UIAccessibilityTraitButton; });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& cell) {
        // Climbs the superviews to the nearest collection view, which alone knows the cell's index
        // path.
        for (UIView* above = cell.superview(); above; above = above->superview()) {
            auto* strip = dynamic_cast<UICollectionView*>(above);
            if (!strip) continue;
            const auto* asCell = dynamic_cast<const UICollectionViewCell*>(&cell);
            const auto path = asCell ? strip->indexPathForCell(asCell) : std::nullopt;
            const auto format = PJAXLocString("movie.gallery.image");
            // Without an index path or a format the search ends, and the general gallery label
            // below is spoken instead.
            if (!path || !format) break;
            const int64_t count = strip->numberOfItemsInSection(path->section);
            // Items count from zero: item 1 in a section of 12 is spoken as 2 of 12.
            return NSString::stringWithFormat(*format, static_cast<int>(path->item() + 1), static_cast<int>(count));
        }
        return PJAXPlainLocString("movie.gallery");
    });
    category.method<&UIView::accessibilityElementDidBecomeFocused>("accessibilityElementDidBecomeFocused",
                                                                   [](UIView&) { PJAXForceLayoutUpdate(); });
}
