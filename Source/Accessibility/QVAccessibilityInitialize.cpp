/*
 * Holds the ordered table of safe categories and hands it to the installer when asked. Each row
 * pairs a category's name with the function that registers its class, so a new category needs both
 * a declaration and a row, placed after the rows for superclasses of its target. The switch is
 * consulted only at the moment of installation, so it has to be set before
 * QVAccessibilityInitialize runs.
 */
#include "Accessibility/QVAccessibilityInitialize.h"

#include <atomic>
#include <iterator>

#include "Accessibility/QVAccessibilitySafeCategory.h"

// These declarations stay outside the unnamed namespace below: QVAX_SAFE_CATEGORY defines the
// functions at global scope in other files, and inside the namespace the same names would declare
// different functions that nothing defines.
QVAX_DECLARE_SAFE_CATEGORY(QVAccessibilityLabelAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVExpandingLabelAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVViewControllerAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVPopupControllerAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVFlipViewTransitionAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVPopoverViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVSearchFieldAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVRadialProgressButtonAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVGridViewCellAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVGridViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVSkipBackButtonAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVNowPlayingBackButtonAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(QVUIViewAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(AENoteEditorControllerAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(AEAnnotationPopoverViewControllerAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(AEMarginNotesControllerAccessibility);
QVAX_DECLARE_SAFE_CATEGORY(AEHighlightedTextLabelAccessibility);

namespace {

// Starts true, so a program that never touches the switch gets the categories. Being atomic, it
// can be set on one thread and read on another without a data race.
std::atomic<bool> qvaxShouldInstallCategories{true};

// The order matters where targets are related (a category's super call reaches the categories
// installed on the target's superclasses before it). Categories whose classes are not built in
// this program have no anchor and are skipped by name.
const QVSafeCategoryEntry kQVAccessibilityCategories[] = {
    {"QVUIViewAccessibility", &QVAXCategory_QVUIViewAccessibility},
    {"QVAccessibilityLabelAccessibility", &QVAXCategory_QVAccessibilityLabelAccessibility},
    {"QVExpandingLabelAccessibility", &QVAXCategory_QVExpandingLabelAccessibility},
    {"QVNowPlayingBackButtonAccessibility", &QVAXCategory_QVNowPlayingBackButtonAccessibility},
    {"QVGridViewCellAccessibility", &QVAXCategory_QVGridViewCellAccessibility},
    {"QVViewControllerAccessibility", &QVAXCategory_QVViewControllerAccessibility},
    {"QVGridViewAccessibility", &QVAXCategory_QVGridViewAccessibility},
    {"QVPopupControllerAccessibility", &QVAXCategory_QVPopupControllerAccessibility},
    {"QVFlipViewTransitionAccessibility", &QVAXCategory_QVFlipViewTransitionAccessibility},
    {"QVPopoverViewAccessibility", &QVAXCategory_QVPopoverViewAccessibility},
    {"AENoteEditorControllerAccessibility", &QVAXCategory_AENoteEditorControllerAccessibility},
    {"AEAnnotationPopoverViewControllerAccessibility", &QVAXCategory_AEAnnotationPopoverViewControllerAccessibility},
    {"AEMarginNotesControllerAccessibility", &QVAXCategory_AEMarginNotesControllerAccessibility},
    {"AEHighlightedTextLabelAccessibility", &QVAXCategory_AEHighlightedTextLabelAccessibility},
    {"QVSkipBackButtonAccessibility", &QVAXCategory_QVSkipBackButtonAccessibility},
    {"QVSearchFieldAccessibility", &QVAXCategory_QVSearchFieldAccessibility},
    {"QVRadialProgressButtonAccessibility", &QVAXCategory_QVRadialProgressButtonAccessibility},
};

}  // namespace

// Affects later installs only; passing false does not take installed methods off their targets.
void QVAccessibilitySetShouldInstallCategories(bool install) { qvaxShouldInstallCategories = install; }

void QVAccessibilityInitialize() {
    if (!qvaxShouldInstallCategories) return;
    // For each row the installer calls the anchor first, which makes sure the class is registered,
    // and then finds it by name. std::size keeps the count in step with the table.
    QVAccessibilityInstallSafeCategories(kQVAccessibilityCategories, std::size(kQVAccessibilityCategories));
}
