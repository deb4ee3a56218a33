/*
 * Declares an attachment resolver backed by a shared image cache, which one method both reads and
 * fills.
 */
#pragma once

#include <memory>

#include "Annotations/QVAttachmentResolver.h"

class QVImageCache;

// Finds image attachments in an image cache, and keeps what later resolvers found there.
class QVImageCacheAttachmentResolver : public QVAttachmentResolving {
public:
    explicit QVImageCacheAttachmentResolver(std::shared_ptr<QVImageCache> imageCache) : imageCache_(std::move(imageCache)) {}
    // A bit test, so other options may be set alongside the store option.
    bool supportsAttachmentResolvingOption(uint64_t option) override { return option & QVAttachmentResolvingOptionStore; }
    bool canResolveAttachmentInfo(const QVAttachmentInfo& info) override { return info.UTI == kQVUTITypeImage; }
    void resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                       const std::shared_ptr<QVAttachmentResolvingContext>& context, Completion completion) override;

private:
    // May be null: resolving then skips the cache and completes with null.
    std::shared_ptr<QVImageCache> imageCache_;
};
