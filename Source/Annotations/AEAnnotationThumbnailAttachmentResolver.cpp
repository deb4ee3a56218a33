/*
 * Finds thumbnails for audio and video annotations by running a request through a chain built from
 * whichever of image cache, cloud store and player were supplied. The factory wires the chain and
 * registers the object as the cloud member's delegate; requests then run on a background queue.
 * The cloud member's reports come back through the delegate methods, which write the uploaded flag
 * to the annotation, and that needs an annotation provider to have been set. The flag decides
 * whether a later cache hit is sent through the chain again.
 */
#include "Annotations/AEAnnotationThumbnailAttachmentResolver.h"

#include "Annotations/QVAVPlayerAttachmentResolver.h"
#include "Annotations/QVImageCacheAttachmentResolver.h"
#include "AV/Engine/QVAVPlayer.h"
#include "Cache/QVImageCache.h"
#include "CloudSync/QVCloudSyncKeyValueStore.h"
#include "Dispatch/Dispatch.h"
#include "UIKit/UIImage.h"

std::shared_ptr<AEAnnotationThumbnailAttachmentResolver> AEAnnotationThumbnailAttachmentResolver::initWithImageCache_cloudSyncController_player(
    std::shared_ptr<QVImageCache> imageCache, std::shared_ptr<QVCloudSyncController> controller, std::shared_ptr<QVAVPlayer> player) {
    // Built by a factory because the delegate registration below needs a shared_ptr to the object,
    // which a constructor cannot supply.
    auto self = std::make_shared<AEAnnotationThumbnailAttachmentResolver>();
    self->imageCache_ = std::move(imageCache);
    self->controller_ = std::move(controller);
    self->player_ = std::move(player);
    std::vector<std::shared_ptr<QVAttachmentResolving>> members;
    if (self->imageCache_) members.push_back(std::make_shared<QVImageCacheAttachmentResolver>(self->imageCache_));
    if (self->controller_) {
        auto store = std::make_shared<QVCloudSyncKeyValueStore>(self->controller_);
        store->setDomain(kAEAnnotationThumbnailSyncDomain);
        self->cloudSyncResolver_ = std::make_shared<QVCloudSyncAttachmentResolver>(store);
        self->cloudSyncResolver_->setDelegate(self);
        members.push_back(self->cloudSyncResolver_);
    }
    if (self->player_) members.push_back(std::make_shared<QVAVPlayerAttachmentResolver>(self->player_));
    self->chain_ = std::make_shared<QVAttachmentResolver>();
    self->chain_->setResolvers(std::move(members));
    return self;
}

AEAnnotationThumbnailAttachmentResolver::~AEAnnotationThumbnailAttachmentResolver() {
    // A queued block holds the chain and can outlast this object, so the cloud member must stop
    // pointing here first.
    if (cloudSyncResolver_) cloudSyncResolver_->setDelegate(nullptr);
}

std::shared_ptr<UIImage> AEAnnotationThumbnailAttachmentResolver::thumbnailForAnnotation(const AEAnnotation& annotation) {
    if (!imageCache_) return nullptr;
    auto info = annotation.QVAVThumbnailAttachmentInfo();
    auto image = imageCache_->imageForKey(info->key);
    // The cached image goes back at once; the chain run only gives the cloud member a chance to
    // upload it, hence the null completion. While the info still reports not uploaded, each cache
    // hit queues another run.
    if (image && !info->QVCloudSyncIsUploaded()) {
        auto context = std::make_shared<QVAttachmentResolvingContext>();
        (*context)[kQVAVAttachmentInfoContextSize] = Value::array({image->size().width, image->size().height});
        resolveAttachmentInfo_context_completionBlock(info, context, nullptr);
    }
    return image;
}

void AEAnnotationThumbnailAttachmentResolver::thumbnailForAnnotation_size_completion(const AEAnnotation& annotation, CGSize size,
                                                                                    std::function<void(std::shared_ptr<UIImage>)> completion) {
    auto context = std::make_shared<QVAttachmentResolvingContext>();
    (*context)[kQVAVAttachmentInfoContextSize] = Value::array({size.width, size.height});
    resolveAttachmentInfo_context_completionBlock(annotation.QVAVThumbnailAttachmentInfo(), context,
                                                  [completion](std::shared_ptr<NSObject> resolution) {
                                                      // The cast turns a null or non-image resolution into
                                                      // nullptr, so the caller is told of a miss the same
                                                      // way in both cases.
                                                      if (completion) completion(std::dynamic_pointer_cast<UIImage>(resolution));
                                                  });
}

void AEAnnotationThumbnailAttachmentResolver::resolveAttachmentInfo_context_completionBlock(
    const std::shared_ptr<QVAttachmentInfo>& info, const std::shared_ptr<QVAttachmentResolvingContext>& context, Completion completion) {
    // Copying the pointer lets the block capture the chain without this, so work already queued
    // can finish even if the resolver is destroyed.
    auto chain = chain_;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [chain, info, context, completion] { chain->resolveAttachmentInfo_context_completionBlock(info, context, completion); });
}

void AEAnnotationThumbnailAttachmentResolver::markUploaded(const QVAttachmentInfo& info, bool uploaded) {
    auto objectID = info.AEAnnotationManagedObjectID();
    auto provider = provider_;
    if (!objectID || !provider) return;
    // The annotation is looked up by ID in a fresh context, so the change and its save stay apart
    // from objects loaded elsewhere. If the annotation is no longer found, nothing is saved.
    auto context = provider->newManagedObjectContext();
    if (!context) return;
    NSError error;
    auto annotation = std::dynamic_pointer_cast<AEAnnotation>(context->existingObjectWithID_error(objectID, &error));
    if (!annotation) return;
    annotation->setQVAVThumbnailUploaded(uploaded);
    provider->saveManagedObjectContext(context);
}

void AEAnnotationThumbnailAttachmentResolver::attachmentResolver_didDownloadData_forAttachmentInfo(QVCloudSyncAttachmentResolver&,
                                                                                                  const std::optional<Value::Data>& data,
                                                                                                  const QVAttachmentInfo& info) {
    // An empty payload counts as nothing stored, the same as no payload. Non-empty data leaves the
    // flag as it is.
    if (!data || data->empty()) markUploaded(info, false);
}

void AEAnnotationThumbnailAttachmentResolver::attachmentResolver_didUploadAttachmentInfo(QVCloudSyncAttachmentResolver&,
                                                                                        const QVAttachmentInfo& info) {
    markUploaded(info, true);
}
