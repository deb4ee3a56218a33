// The rating glyphs speak their rating ("Rated PG-13").
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "RatingImageGenerator.h"
#include "UIKit/UIImage.h"

namespace {

// The table keys of the ratings, by their value.
constexpr const char* kPJAXRatingKeys[] = {"G_rating", "PG_rating", "PG13_rating", "R_rating", "X_rating", "NR_rating"};

}  // namespace

// Wraps the class method that makes a rating's image: the previous implementation runs first, and
// the image it gives back gets a spoken label before it goes on to the caller. The rating number
// picks the label through the key table above, so the table's order has to follow the rating
// values.
QVAX_SAFE_CATEGORY(RatingImageGeneratorAccessibility, "RatingImageGenerator") {
    const ObjCClass* holder = category.holder();
    category.classMethod<&RatingImageGenerator::imageForRating>("imageForRating", [holder](const ObjCClass& cls, int64_t rating) {
        auto image = objc::callPreviousClassMethod<&RatingImageGenerator::imageForRating>(
            objc::getMethod(holder, "imageForRating", objc::MethodKind::Class), "imageForRating", &cls, rating);
        // A rating of 2 takes "PG13_rating"; a number below 0 or from 6 up gets an empty label
        // rather than an index outside the table.
        if (image)
            image->setAccessibilityLabel(rating >= 0 && rating < static_cast<int64_t>(std::size(kPJAXRatingKeys))
                                             ? PJAXPlainLocString(kPJAXRatingKeys[rating])
                                             : std::string());
        return image;
    });
}
