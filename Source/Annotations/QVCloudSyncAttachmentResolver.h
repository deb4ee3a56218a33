#pragma once

#include <memory>
#include <optional>

#include "Annotations/QVAttachmentResolver.h"

class QVCloudSyncAttachmentResolver;
class QVCloudSyncKeyValueStore;

class QVCloudSyncAttachmentResolverDelegate {
public:
    virtual ~QVCloudSyncAttachmentResolverDelegate() = default;
    // `data` is empty when the store held nothing under the key.
    virtual void attachmentResolver_didDownloadData_forAttachmentInfo(QVCloudSyncAttachmentResolver& resolver,
                                                                      const std::optional<Value::Data>& data, const QVAttachmentInfo& info) = 0;
    virtual void attachmentResolver_didUploadAttachmentInfo(QVCloudSyncAttachmentResolver& resolver, const QVAttachmentInfo& info) = 0;
};

// Keeps image attachments in a cloud key-value store: uploads what an earlier resolver found for a
// record not yet uploaded, and downloads an uploaded record's image. Downloaded bytes are outside
// input: only JPEG or PNG image data becomes a resolution.
class QVCloudSyncAttachmentResolver : public QVAttachmentResolving {
public:
    explicit QVCloudSyncAttachmentResolver(std::shared_ptr<QVCloudSyncKeyValueStore> keyValueStore) : keyValueStore_(std::move(keyValueStore)) {}
    void setDelegate(const std::shared_ptr<QVCloudSyncAttachmentResolverDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<QVCloudSyncKeyValueStore>& keyValueStore() const { return keyValueStore_; }

    bool supportsAttachmentResolvingOption(uint64_t option) override { return option & QVAttachmentResolvingOptionStore; }
    bool canResolveAttachmentInfo(const QVAttachmentInfo&) override { return true; }
    void resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                       const std::shared_ptr<QVAttachmentResolvingContext>& context, Completion completion) override;

    // An image as PNG (with the PNG compression type) or JPEG data; nullopt for anything else.
    static std::optional<Value::Data> dataForResolution(const std::shared_ptr<NSObject>& resolution, const QVAttachmentInfo& info,
                                                        const QVAttachmentResolvingContext& context);
    // JPEG or PNG bytes of an image record as an image; nullptr for anything else.
    static std::shared_ptr<NSObject> resolutionForData(const std::optional<Value::Data>& data, const QVAttachmentInfo& info);

private:
    std::shared_ptr<QVCloudSyncKeyValueStore> keyValueStore_;
    std::weak_ptr<QVCloudSyncAttachmentResolverDelegate> delegate_;
};
