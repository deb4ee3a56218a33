/*
 * Picks a score icon in two steps: a rating or certified flag becomes a base name, and the name
 * becomes an image. A null name stands for "no icon" and passes through as a null image, so
 * callers need no check of their own. The image view functions wrap the results of the matching
 * image functions. The icon for a single review takes another path, reading its file directly to
 * set its own scale.
 */
#include "RottenTomatoUtil.h"

#include "Foundation/NSBundle.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "RottenTomatoes.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(RottenTomatoUtil, NSObject);

namespace {

constexpr char kFresh[] = "rottenTomatoesFresh";
constexpr char kRotten[] = "rottenTomatoesRotten";
constexpr char kCertified[] = "rottenTomatoesCertified";

// The icon's base name for a score, or nullptr for none.
const char* nameForRating(int32_t percentage) {
    // Zero is also what a summary without a percentage holds, so it gives no icon rather than a
    // rotten one. 59 gives rotten, 60 gives fresh.
    if (percentage <= 0) return nullptr;
    return percentage >= RottenTomatoUtil::kFreshThreshold ? kFresh : kRotten;
}

// The null test comes before the suffix is added, because building a std::string from a null
// pointer is undefined.
std::shared_ptr<UIImage> named(const char* name, const char* suffix = "") {
    return name ? UIImage::imageNamed(std::string(name) + suffix) : nullptr;
}

std::shared_ptr<UIImageView> viewWith(std::shared_ptr<UIImage> image) { return std::make_shared<UIImageView>(std::move(image)); }

}  // namespace

std::shared_ptr<UIImage> RottenTomatoUtil::imageForRating(int32_t percentage) { return named(nameForRating(percentage)); }

std::shared_ptr<UIImage> RottenTomatoUtil::imageForRottenTomatoes(const std::shared_ptr<RottenTomatoes>& tomatoes) {
    if (!tomatoes) return nullptr;
    // The certified flag is tested first and overrides the percentage, whatever that is.
    return tomatoes->isCertifiedFresh() ? named(kCertified) : imageForRating(tomatoes->percentage());
}

std::shared_ptr<UIImage> RottenTomatoUtil::imageForMovieSummary(const std::shared_ptr<MovieSummary>& summary) {
    if (!summary) return nullptr;
    return summary->isCertifiedFresh() ? named(kCertified) : imageForRating(summary->rottenTomatoesRating());
}

std::shared_ptr<UIImage> RottenTomatoUtil::giantImageForRottenTomatoes(const std::shared_ptr<RottenTomatoes>& tomatoes) {
    if (!tomatoes) return nullptr;
    // Only the suffix differs from the normal icon; with no rating the null name still yields no
    // image.
    return named(tomatoes->isCertifiedFresh() ? kCertified : nameForRating(tomatoes->percentage()), "Giant");
}

std::shared_ptr<UIImage> RottenTomatoUtil::imageForIsFresh(bool fresh) {
    const std::string base = fresh ? kFresh : kRotten;
    // A retina screen takes the large drawing, any other the normal drawing's double-size file.
    const std::string file = isRetina() ? base + "Giant" : base + "@2x";
    const auto path = NSBundle::mainBundle()->pathForResource_ofType(file, "png");
    if (!path) return nullptr;
    // Read from the file, not the named-image cache: the result gets a scale of its own.
    auto image = UIImage::imageWithContentsOfFile(*path);
    if (!image) return nullptr;
    // A CGImage carries pixels but no scale, so the scale given here alone sets the point size. On
    // a screen of scale 2 it is 4, and a drawing 60 pixels wide shows 15 points wide.
    return UIImage::imageWithCGImage_scale_orientation(image->CGImage(), UIScreen::mainScreen()->scale() * 2,
                                                       image->imageOrientation());
}

std::shared_ptr<UIImageView> RottenTomatoUtil::imageViewForRating(int32_t percentage) { return viewWith(imageForRating(percentage)); }

std::shared_ptr<UIImageView> RottenTomatoUtil::imageViewForRottenTomatoes(const std::shared_ptr<RottenTomatoes>& tomatoes) {
    return viewWith(imageForRottenTomatoes(tomatoes));
}

std::shared_ptr<UIImageView> RottenTomatoUtil::imageViewForMovieSummary(const std::shared_ptr<MovieSummary>& summary) {
    return viewWith(imageForMovieSummary(summary));
}

// The number is printed as given, without limits: 0 reads "0%".
std::string RottenTomatoUtil::percentStringForRating(int32_t percentage) { return std::to_string(percentage) + "%"; }
