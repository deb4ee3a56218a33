// The tablet's movie details: the synopsis, related content and information block, where the
// screen has them, are tagged for the platform categories; the large picture is a button.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "MovieSummary.h"
#include "PJAXSplashImage.h"

QVAX_SAFE_CATEGORY(DetailsViewController_iPadAccessibility, "DetailsViewController_iPad") {
    const ObjCClass* holder = category.holder();
    category.hook("initWithMovie:", [holder](NSObject& controller) {
        objc::callSuperHook(holder, "initWithMovie:", controller);
        if (auto synopsis = qvaxValueForKey(&controller, "synopsisText").asObject()) qvaxSetIdentification(synopsis.get(), "synopisText");
        for (const char* key : {"relatedContentView", "infoBlockView"})
            if (auto view = qvaxValueForKey(&controller, key).asObject()) qvaxSetIdentification(view.get(), "ContainerView");
        auto splash = qvaxValueForKey(&controller, "splashImage").asObject<UIView>();
        if (!splash) return;
        std::string title;
        QVAXPerformSafeBlock([&] {
            if (auto movie = qvaxValueForKey(&controller, "movie").asObject<MovieSummary>()) title = movie->title();
        });
        PJAXMakeSplashButton(*splash, title);
    });
}
