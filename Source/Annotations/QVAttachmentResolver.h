#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Annotations/QVAttachmentInfo.h"

// Context keys (each holds its own name).
inline constexpr char kQVAttachmentResolvingPreviousResolution[] = "kQVAttachmentResolvingPreviousResolution";
inline constexpr char kQVAVAttachmentInfoContextSize[] = "kQVAVAttachmentInfoContextSize";
inline constexpr char kQVAVAttachmentInfoContextFileType[] = "kQVAVAttachmentInfoContextFileType";
inline constexpr char kQVAttachmentInfoContextAnnotationObjectID[] = "kQVAttachmentInfoContextAnnotationObjectID";
inline constexpr char kQVCloudSyncAttachmentResolverUploadingAttachmentKey[] = "kQVCloudSyncAttachmentResolverUploadingAttachmentKey";
inline constexpr char kQVImageCacheAttachmentResolverSavedAttachmentKey[] = "kQVImageCacheAttachmentResolverSavedAttachmentKey";
inline constexpr char kQVCloudSyncAttachmentResolverInfoKeyImageCompressionType[] = "kQVCloudSyncAttachmentResolverInfoKeyImageCompressionType";
inline constexpr char kQVCloudSyncAttachmentResolverInfoImageCompressionTypeJPEG[] = "kQVCloudSyncAttachmentResolverInfoImageCompressionTypeJPEG";
inline constexpr char kQVCloudSyncAttachmentResolverInfoImageCompressionTypePNG[] = "kQVCloudSyncAttachmentResolverInfoImageCompressionTypePNG";
inline constexpr char kQVCloudSyncAttachmentResolverInfoKeyJPEGQuality[] = "kQVCloudSyncAttachmentResolverInfoKeyJPEGQuality";

// The storing option: a resolver that supports it also takes part in the passes after the first.
inline constexpr uint64_t QVAttachmentResolvingOptionStore = 1;

// The dictionary all resolvers of one resolution share, one resolver at a time. Sizes are kept as
// an array [width, height].
using QVAttachmentResolvingContext = std::map<std::string, Value>;

// Something that can produce (or keep) an attachment.
class QVAttachmentResolving : public NSObject {
public:
    using Completion = std::function<void(std::shared_ptr<NSObject> resolution)>;
    virtual bool supportsAttachmentResolvingOption(uint64_t option) = 0;
    virtual bool canResolveAttachmentInfo(const QVAttachmentInfo&) { return false; }
    // Calls the completion once, with the resolution or nullptr.
    virtual void resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>&,
                                                               const std::shared_ptr<QVAttachmentResolvingContext>&, Completion completion) {
        if (completion) completion(nullptr);
    }
};

// A resolver that forwards to another one (not retained).
class QVDataSourceAttachmentResolver : public QVAttachmentResolving {
public:
    void setDataSource(const std::shared_ptr<QVAttachmentResolving>& dataSource) { dataSource_ = dataSource; }
    bool supportsAttachmentResolvingOption(uint64_t option) override;
    bool canResolveAttachmentInfo(const QVAttachmentInfo& info) override;
    void resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                       const std::shared_ptr<QVAttachmentResolvingContext>& context, Completion completion) override;

private:
    std::weak_ptr<QVAttachmentResolving> dataSource_;
};

// A chain of resolvers. Passes over the members, one member at a time in order: the first pass
// offers the record to every member that can resolve it, later passes only to the storing ones.
// A member's answer becomes the context's previous resolution; a pass that found something is
// followed by another. The completion gets the last resolution found (nullptr when none), on the
// global queue; with no members it is called at once with nullptr.
class QVAttachmentResolver : public QVAttachmentResolving {
public:
    void setResolvers(std::vector<std::shared_ptr<QVAttachmentResolving>> resolvers);
    std::vector<std::shared_ptr<QVAttachmentResolving>> resolvers() const;

    bool supportsAttachmentResolvingOption(uint64_t option) override { return option & QVAttachmentResolvingOptionStore; }
    bool canResolveAttachmentInfo(const QVAttachmentInfo& info) override;
    void resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                       const std::shared_ptr<QVAttachmentResolvingContext>& context, Completion completion) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<QVAttachmentResolving>> resolvers_;
};
