/*
 * Looks an image up in the cache or writes one back, depending on whether the context already
 * carries an earlier resolver's image. Either way the attachment's key is noted in the context, so
 * a later pass with that context skips both.
 */
#include "Annotations/QVImageCacheAttachmentResolver.h"

#include "Cache/QVImageCache.h"
#include "UIKit/UIImage.h"

void QVImageCacheAttachmentResolver::resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                                                   const std::shared_ptr<QVAttachmentResolvingContext>& context,
                                                                                   Completion completion) {
    std::shared_ptr<NSObject> answer;
    auto& c = *context;
    const Value* saved = c.count(kQVImageCacheAttachmentResolverSavedAttachmentKey) ? &c[kQVImageCacheAttachmentResolverSavedAttachmentKey] : nullptr;
    if (imageCache_ && !(saved && saved->asString() && *saved->asString() == info->key)) {
        auto previous = c.count(kQVAttachmentResolvingPreviousResolution) ? c[kQVAttachmentResolvingPreviousResolution].asObject<UIImage>()
                                                                          : nullptr;
        if (previous) {
            // An image already cached under the key is kept, and the answer stays null on this
            // path.
            if (!imageCache_->imageForKey(info->key)) imageCache_->setImage_forKey_type(previous, info->key, "image/jpeg");
            c[kQVImageCacheAttachmentResolverSavedAttachmentKey] = info->key;
        } else if (auto image = imageCache_->imageForKey(info->key)) {
            c[kQVImageCacheAttachmentResolverSavedAttachmentKey] = info->key;
            answer = image;
        }
    }
    // Called before the method returns, with null unless the cache held the image.
    if (completion) completion(answer);
}
