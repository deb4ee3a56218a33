// MovieSummaryCollectionViewCell: one element speaking the chart rank, the movie's title and what the cell shows
// of it (badges, release date, rating, actors, critics' score, genres, the runtime in hours and
// minutes); a button while its list answers taps (they open the movie); in a favourites list being
// edited it starts with "Delete" and is activated at its top-left corner, where the delete badge is.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "BasicDetails.h"
#include "Foundation/NSString.h"
#include "MovieSummary.h"
#include "PJAXRuntimeDescription.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

namespace {

bool pjaxCellIsEditing(const NSObject& cell) {
    NSObject* list = qvaxAncestorIsKindOf(&cell, NSClassFromString("DeleteFavoriteCollectionView"));
    return list && qvaxBoolForKey(list, "editing");
}

bool pjaxCellIsInCalendar(const NSObject& cell) {
    return qvaxAncestorIsKindOf(&cell, NSClassFromString("CalendarCollectionView_iPad")) != nullptr;
}

// The list hands a tapped movie to its selection delegate; without one a tap does nothing.
bool pjaxCellAnswersTaps(const NSObject& cell) {
    NSObject* list = qvaxAncestorIsKindOf(&cell, NSClassFromString("MovieSummaryCollectionView"));
    return list && qvaxValueForKey(list, "selectionDelegate").asObject() != nullptr;
}

bool pjaxAsk(const NSObject& cell, std::string_view selector) {
    auto test = objc::lookup<PJAXObjectTest>(&cell, selector);
    return test && (*test)(cell);
}

std::string pjaxMovieCellLabel(const UIView& cell) {
    std::string label = PJAXAccessibilityLabelForKey(&cell, "titleLabel");
    // A chart row's rank stands in a label of its own before the title.
    const Value ordinal = qvaxValueForKey(&cell, "ordinalLabel");
    if (ordinal.asObject() && !qvaxBoolForKey(ordinal.asObject().get(), "isHidden"))
        label = QVAXStringForVariables({PJAXAccessibilityLabel(ordinal.asObject().get()), label});
    if (pjaxAsk(cell, "_axIsEditing")) label = QVAXStringForVariables({PJAXPlainLocString("delete"), label});
    const auto trailer = qvaxValueForKey(&cell, "trailer").asObject<MovieSummary>();
    const BasicDetails* details = trailer ? trailer->details().get() : nullptr;
    if (pjaxAsk(cell, "_axIsInCalendar")) {
        std::optional<NSDate> releaseDate;
        QVAXPerformSafeBlock([&] { releaseDate = details ? details->releaseDate() : std::nullopt; });
        const auto format = PJAXLocString("release.date.string");
        if (releaseDate && format)
            label = QVAXStringForVariables({label, NSString::stringWithFormat(*format, PJAXDateString(*releaseDate, "EEEEMMMMdd"))});
    }
    for (const char* key : {"exclusiveLabel", "releaseDateLabel", "ratingGlyph", "actorsLabel", "rottenTomatoes", "genresLabel"}) {
        const Value part = qvaxValueForKey(&cell, key);
        if (part.asObject() && !qvaxBoolForKey(part.asObject().get(), "isHidden"))
            label = QVAXStringForVariables({label, PJAXAccessibilityLabel(part.asObject().get())});
    }
    // The runtime is spoken in hours and minutes, not as the label's short form.
    int64_t minutes = 0;
    QVAXPerformSafeBlock([&] { minutes = details ? details->runtimeMinutes() : 0; });
    const Value runtime = qvaxValueForKey(&cell, "runtimeLabel");
    if (runtime.asObject() && !qvaxBoolForKey(runtime.asObject().get(), "isHidden") && minutes > 0)
        label = QVAXStringForVariables({label, PJAXRuntimeDescription(minutes)});
    const Value brivo = qvaxValueForKey(&cell, "onBrivoLabel");
    if (brivo.asObject() && !qvaxBoolForKey(brivo.asObject().get(), "isHidden"))
        label = QVAXStringForVariables({label, PJAXAccessibilityLabel(brivo.asObject().get())});
    return label;
}

}  // namespace

QVAX_SAFE_CATEGORY(MovieSummaryCollectionViewCellAccessibility, "MovieSummaryCollectionViewCell") {
    const ObjCClass* holder = category.holder();
    category.methodWithSignature<PJAXObjectTest>("_axIsEditing", pjaxCellIsEditing);
    category.methodWithSignature<PJAXObjectTest>("_axIsInCalendar", pjaxCellIsInCalendar);
    category.methodWithSignature<PJAXObjectTest>("_axAnswersTaps", pjaxCellAnswersTaps);
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return true; });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder](const UIView& cell) {
        const UIAccessibilityTraits traits = objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", cell);
        return pjaxAsk(cell, "_axAnswersTaps") ? traits | UIAccessibilityTraitButton : traits;
    });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", pjaxMovieCellLabel);
    category.method<&UIView::accessibilityActivationPoint>("accessibilityActivationPoint", [holder](const UIView& cell) {
        if (pjaxAsk(cell, "_axIsEditing")) return QVAXFrameFromBounds(CGRect{cell.bounds().origin, CGSizeZero}, &cell).origin;
        return objc::callSuper<&UIView::accessibilityActivationPoint>(holder, "accessibilityActivationPoint", cell);
    });
}
