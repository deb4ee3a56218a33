/*
 * Picks the text of a share by activity type, asking for the movie on each call and giving an
 * empty result when there is none.
 */
#include "TextActivityItemProvider.h"

#include "EmailUtil.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(TextActivityItemProvider, MovieActivityItemSource);

Value TextActivityItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) {
    return std::string();
}

Value TextActivityItemProvider::activityViewController_itemForActivityType(UIActivityViewController&,
                                                                           const UIActivityType& type) {
    const auto shared = movie();
    if (!shared) return {};
    if (type == UIActivityTypeMail) return EmailUtil::emailBodyForMovie(*shared);
    if (type == UIActivityTypeCopyToPasteboard) return {};
    return shared->twitterMessage();
}

std::optional<std::string> TextActivityItemProvider::activityViewController_plainTextItemForActivityType(
    UIActivityViewController&, const UIActivityType& type) {
    const auto shared = movie();
    // Mail alone has a separate plain-text form; other activities get nullopt here even when the
    // method above has text for them.
    if (!shared || type != UIActivityTypeMail) return std::nullopt;
    return EmailUtil::emailTextForMovie(*shared);
}
