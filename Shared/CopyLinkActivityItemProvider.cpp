/*
 * Both answers look the link up again on each call through one helper, so a missing movie and a
 * movie without a link both end in a null Value.
 */
#include "CopyLinkActivityItemProvider.h"

#include "Foundation/NSURL.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CopyLinkActivityItemProvider, MovieActivityItemSource);

namespace {

std::shared_ptr<NSURL> copyLinkShareLink(const std::shared_ptr<Movie>& movie) {
    return movie ? movie->shareLink() : nullptr;
}

}  // namespace

Value CopyLinkActivityItemProvider::activityViewControllerPlaceholderItem(UIActivityViewController&) {
    const auto link = copyLinkShareLink(movie());
    return link ? Value(link->absoluteString()) : Value();
}

Value CopyLinkActivityItemProvider::activityViewController_itemForActivityType(UIActivityViewController&,
                                                                               const UIActivityType& type) {
    const auto link = copyLinkShareLink(movie());
    // Comes before the type checks because the branches below need a link: the copy branch
    // dereferences it at once.
    if (!link) return {};
    if (type == UIActivityTypeCopyToPasteboard) return link->absoluteString();
    if (type == UIActivityType(kRemindersEditorExtensionActivityType)) return link;
    return {};
}
