// The phone's movie page: its large picture is a button speaking the movie's title.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "AsynchronousImageView.h"
#include "MovieSummary.h"
#include "PJAXSplashImage.h"
#include "TrailersViewController_iPhone.h"

// Wraps the creation of the page's picture: the original method builds it, then the movie's title
// is looked up and the picture becomes a splash button before the caller gets it.
QVAX_SAFE_CATEGORY(TrailersViewController_iPhoneAccessibility, "TrailersViewController_iPhone") {
    const ObjCClass* holder = category.holder();
    category.method<&TrailersViewController_iPhone::createImageViewWithCropArea>(
        "createImageViewWithCropArea:", [holder](TrailersViewController_iPhone& page, CGFloat crop) {
            auto image = objc::callSuper<&TrailersViewController_iPhone::createImageViewWithCropArea>(
                holder, "createImageViewWithCropArea:", page, crop);
            // Without a picture there is nothing to label, and the null goes back as it came.
            if (!image) return image;
            std::string title;
            // The title stays empty when the page has no movie; the picture still becomes a
            // button.
            QVAXPerformSafeBlock([&] {
                if (auto movie = qvaxValueForKey(&page, "movieData").asObject<MovieSummary>()) title = movie->title();
            });
            PJAXMakeSplashButton(*image, title);
            return image;
        });
}
