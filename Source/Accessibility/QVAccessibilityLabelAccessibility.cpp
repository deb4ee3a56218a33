// UILabel: a label that shows its characters spaced apart (a code, a number read digit by digit on
// screen) is spoken as one word.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UILabel.h"

namespace {

// Drops every space that follows a character other than a space; the first character stays, and a
// space after a space stays.
std::string qvaxTextWithoutSeparatingSpaces(const std::string& text) {
    std::string spoken;
    spoken.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && text[i] == ' ' && text[i - 1] != ' ') continue;
        spoken += text[i];
    }
    return spoken;
}

}  // namespace

QVAX_SAFE_CATEGORY(QVAccessibilityLabelAccessibility, "UILabel") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [holder](const UIView& label) {
        const std::string previous = objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", label);
        if (qvaxIdentification(&label) != "LabelWithSeparatedChars") return previous;
        return qvaxTextWithoutSeparatingSpaces(previous);
    });
}
