/*
 * Offers a movie's share link and picture to AirDrop alone: another activity type gets an empty
 * Value as its item and a null thumbnail.
 */
#include "AirDropActivityItemSource.h"

#include "Foundation/NSURL.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "ShareUtil.h"

OBJC_REGISTER_CLASS(AirDropActivityItemSource, MovieActivityItemSource);

Value AirDropActivityItemSource::activityViewControllerPlaceholderItem(UIActivityViewController&) {
    // Held in a local so that the null check and the link use the same movie; with no movie the
    // result is an empty Value.
    const auto shared = movie();
    return shared ? Value(shared->shareLink()) : Value();
}

Value AirDropActivityItemSource::activityViewController_itemForActivityType(UIActivityViewController& controller,
                                                                            const UIActivityType& type) {
    if (type != UIActivityTypeAirDrop) return {};
    return activityViewControllerPlaceholderItem(controller);
}

std::shared_ptr<UIImage> AirDropActivityItemSource::activityViewController_thumbnailImageForActivityType_suggestedSize(
    UIActivityViewController&, const UIActivityType& type, CGSize) {
    if (type != UIActivityTypeAirDrop) return nullptr;
    return ShareUtil::shareImageForMovie(movie());
}
