#include "Accessibility/QVAccessibilityInitialize.h"

#include <atomic>
#include <iterator>

#include "Accessibility/QVAccessibilitySafeCategory.h"

namespace {

std::atomic<bool> qvaxShouldInstallCategories{true};

// The order matters where targets are related (a category's super call reaches the categories
// installed on the target's superclasses before it). Categories whose classes are not built in
// this program have no anchor and are skipped by name.
const QVSafeCategoryEntry kQVAccessibilityCategories[] = {
    {"QVUIViewAccessibility", nullptr},
    {"QVAccessibilityLabelAccessibility", nullptr},
    {"QVExpandingLabelAccessibility", nullptr},
    {"QVNowPlayingBackButtonAccessibility", nullptr},
    {"QVGridViewCellAccessibility", nullptr},
    {"QVViewControllerAccessibility", nullptr},
    {"QVGridViewAccessibility", nullptr},
    {"QVPopupControllerAccessibility", nullptr},
    {"QVFlipViewTransitionAccessibility", nullptr},
    {"QVPopoverViewAccessibility", nullptr},
    {"AENoteEditorControllerAccessibility", nullptr},
    {"AEAnnotationPopoverViewControllerAccessibility", nullptr},
    {"AEMarginNotesControllerAccessibility", nullptr},
    {"AEHighlightedTextLabelAccessibility", nullptr},
    {"QVSkipBackButtonAccessibility", nullptr},
    {"QVSearchFieldAccessibility", nullptr},
    {"QVRadialProgressButtonAccessibility", nullptr},
};

}  // namespace

void QVAccessibilitySetShouldInstallCategories(bool install) { qvaxShouldInstallCategories = install; }

void QVAccessibilityInitialize() {
    if (!qvaxShouldInstallCategories) return;
    QVAccessibilityInstallSafeCategories(kQVAccessibilityCategories, std::size(kQVAccessibilityCategories));
}
