// QVNowPlayingBackButton: identified, so scripts and the reader's tools can find it.
#include "AV/Views/QVNowPlayingBackButton.h"
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "ObjC/Methods.h"

QVAX_SAFE_CATEGORY(QVNowPlayingBackButtonAccessibility, "QVNowPlayingBackButton") {
    const ObjCClass* holder = category.holder();
    // Wraps the class method: the earlier implementation is looked up through the holder and
    // called with the class that received the message, and its button is then tagged and handed
    // on.
    category.classMethod<&QVNowPlayingBackButton::button>("button", [holder](const ObjCClass& cls) {
        auto button = objc::callPreviousClassMethod<&QVNowPlayingBackButton::makeButton>(
            objc::getMethod(holder, "button", objc::MethodKind::Class), "button", &cls);
        // A null result is passed back untagged.
        if (button) qvaxSetIdentification(button.get(), "NowPlayingBackButton");
        return button;
    });
}
