#pragma once

#include <functional>
#include <memory>

#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/QVCloudSyncAttachmentResolver.h"
#include "CoreGraphics/CGGeometry.h"

class QVAVPlayer;
class QVCloudSyncController;
class QVImageCache;
class UIImage;

inline constexpr char kAEAnnotationThumbnailSyncDomain[] = "com.kestrum.rodudi.thumb";

// The thumbnails of annotations on audio and video items: a chain of the image cache, the cloud
// key-value store (domain "com.kestrum.rodudi.thumb") and the player, for the arguments given.
// Keeps each annotation's uploaded flag current: set after an upload, cleared when the store had
// nothing, so the thumbnail is uploaded again.
class AEAnnotationThumbnailAttachmentResolver : public QVAttachmentResolving, public QVCloudSyncAttachmentResolverDelegate {
public:
    static std::shared_ptr<AEAnnotationThumbnailAttachmentResolver> initWithImageCache_cloudSyncController_player(
        std::shared_ptr<QVImageCache> imageCache, std::shared_ptr<QVCloudSyncController> controller, std::shared_ptr<QVAVPlayer> player);
    ~AEAnnotationThumbnailAttachmentResolver() override;

    void setAnnotationProvider(std::shared_ptr<AEAnnotationProvider> provider) { provider_ = std::move(provider); }
    const std::shared_ptr<QVAttachmentResolver>& chain() const { return chain_; }

    // The cached image, or nullptr; a cached image not yet uploaded starts an upload.
    std::shared_ptr<UIImage> thumbnailForAnnotation(const AEAnnotation& annotation);
    // Resolves the thumbnail; the completion (on the chain's queue) gets an image or nullptr.
    void thumbnailForAnnotation_size_completion(const AEAnnotation& annotation, CGSize size, std::function<void(std::shared_ptr<UIImage>)> completion);

    bool supportsAttachmentResolvingOption(uint64_t) override { return false; }
    bool canResolveAttachmentInfo(const QVAttachmentInfo& info) override { return info.UTI == kQVUTITypeImage; }
    void resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                       const std::shared_ptr<QVAttachmentResolvingContext>& context, Completion completion) override;

    void attachmentResolver_didDownloadData_forAttachmentInfo(QVCloudSyncAttachmentResolver&, const std::optional<Value::Data>& data,
                                                              const QVAttachmentInfo& info) override;
    void attachmentResolver_didUploadAttachmentInfo(QVCloudSyncAttachmentResolver&, const QVAttachmentInfo& info) override;

private:
    void markUploaded(const QVAttachmentInfo& info, bool uploaded);

    std::shared_ptr<QVImageCache> imageCache_;
    std::shared_ptr<QVCloudSyncController> controller_;
    std::shared_ptr<QVAVPlayer> player_;
    std::shared_ptr<QVCloudSyncAttachmentResolver> cloudSyncResolver_;
    std::shared_ptr<QVAttachmentResolver> chain_;
    std::shared_ptr<AEAnnotationProvider> provider_;
};
