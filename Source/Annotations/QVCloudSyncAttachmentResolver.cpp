/*
 * Moves attachment images to and from a key-value store, choosing the direction from two facts:
 * whether the context holds a previous resolution and whether the record is marked as uploaded. A
 * resolution not yet uploaded is encoded and sent; an uploaded record without a resolution is
 * fetched and decoded. In the other two cases nothing is transferred. The delegate hears of
 * successful transfers, and marking the record as uploaded is not done here.
 */
#include "Annotations/QVCloudSyncAttachmentResolver.h"

#include <cstring>

#include "CloudSync/QVCloudSyncKeyValueStore.h"
#include "UIKit/UIImage.h"
#include "Utilities/QVLogger.h"

namespace {

// Looks at the leading bytes alone, so a match does not prove that the rest decodes. Sizes are
// tested first to keep short data from being read past its end.
bool isJPEGOrPNG(const Value::Data& d) {
    static constexpr uint8_t kPNG[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (d.size() >= sizeof kPNG && std::memcmp(d.data(), kPNG, sizeof kPNG) == 0) return true;
    return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

}  // namespace

std::optional<Value::Data> QVCloudSyncAttachmentResolver::dataForResolution(const std::shared_ptr<NSObject>& resolution,
                                                                            const QVAttachmentInfo& info,
                                                                            const QVAttachmentResolvingContext& context) {
    // An unset UTI also differs from the image type, so such a record is not encoded.
    if (info.UTI != kQVUTITypeImage || !resolution) return std::nullopt;
    auto image = std::dynamic_pointer_cast<UIImage>(resolution);
    if (!image) {
        QV_LOG("WARNING: Skipping archival of unknown resolution of type %@ which does not conform to the NSSecureCoding protocol",
               resolution->description());
        return std::nullopt;
    }
    auto type = context.find(kQVCloudSyncAttachmentResolverInfoKeyImageCompressionType);
    // If PNG encoding yields nothing, control falls through to JPEG.
    if (type != context.end() && type->second == Value(kQVCloudSyncAttachmentResolverInfoImageCompressionTypePNG))
        if (auto png = UIImagePNGRepresentation(image)) return png;
    auto quality = context.find(kQVCloudSyncAttachmentResolverInfoKeyJPEGQuality);
    // A missing or non-numeric quality becomes 0.5.
    return UIImageJPEGRepresentation(image, quality != context.end() && quality->second.isNumber() ? quality->second.doubleValue() : 0.5);
}

std::shared_ptr<NSObject> QVCloudSyncAttachmentResolver::resolutionForData(const std::optional<Value::Data>& data, const QVAttachmentInfo& info) {
    // Missing data, as when the store has no entry for the key, ends as nullptr just like empty
    // data.
    if (info.UTI != kQVUTITypeImage || !data || data->empty()) return nullptr;
    if (!isJPEGOrPNG(*data)) {
        QV_LOG("Ignoring a downloaded attachment that is neither JPEG nor PNG (%@ bytes)", static_cast<uint64_t>(data->size()));
        return nullptr;
    }
    return UIImage::imageWithData(*data);
}

void QVCloudSyncAttachmentResolver::resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                                                  const std::shared_ptr<QVAttachmentResolvingContext>& context,
                                                                                  Completion completion) {
    auto& c = *context;
    auto uploading = c.find(kQVCloudSyncAttachmentResolverUploadingAttachmentKey);
    // The key is written further down when an upload starts. All passes of a chain share the
    // context, so a later pass meets it here and does not send the same attachment again.
    if (!keyValueStore_ || (uploading != c.end() && uploading->second == Value(info->key))) {
        if (completion) completion(nullptr);
        return;
    }
    auto previousIt = c.find(kQVAttachmentResolvingPreviousResolution);
    auto previous = previousIt == c.end() ? nullptr : previousIt->second.asObject();
    const bool uploaded = info->QVCloudSyncIsUploaded();
    // Store callbacks may outlive this resolver, so they hold it weakly. shared_from_this requires
    // that a shared_ptr already owns the resolver.
    std::weak_ptr<QVCloudSyncAttachmentResolver> weakSelf = std::static_pointer_cast<QVCloudSyncAttachmentResolver>(shared_from_this());
    if (previous && !uploaded) {
        // Set before encoding, so an image that cannot be encoded is not tried again in this
        // resolution either.
        c[kQVCloudSyncAttachmentResolverUploadingAttachmentKey] = info->key;
        if (auto data = dataForResolution(previous, *info, c)) {
            keyValueStore_->setData_forKey_completion(*data, info->key, [weakSelf, info](bool success, const auto&) {
                auto self = weakSelf.lock();
                if (!success || !self) return;
                if (auto delegate = self->delegate_.lock()) delegate->attachmentResolver_didUploadAttachmentInfo(*self, *info);
            });
        }
        // Does not wait for the upload. The nullptr tells a chain that nothing new was found, so
        // the previous resolution stands and this step causes no further pass.
        if (completion) completion(nullptr);
        return;
    }
    if (!previous && uploaded) {
        keyValueStore_->dataForKey_completion(info->key, [weakSelf, info, completion](bool success, const auto& values) {
            auto self = weakSelf.lock();
            // A failed fetch or a vanished resolver still has to complete, or the waiting chain
            // would never continue.
            if (!success || !self) {
                if (completion) completion(nullptr);
                return;
            }
            std::optional<Value::Data> data;
            if (auto it = values.find(info->key); it != values.end()) data = it->second;
            // Told before the completion runs, with the raw data: nullopt if the key was absent,
            // and bytes that the decoding below may still reject.
            if (auto delegate = self->delegate_.lock()) delegate->attachmentResolver_didDownloadData_forAttachmentInfo(*self, data, *info);
            if (completion) completion(resolutionForData(data, *info));
        });
        return;
    }
    // Reached when there is both a resolution and an uploaded copy, or neither.
    if (completion) completion(nullptr);
}
