#pragma once

#include <memory>

#include "Annotations/QVAttachmentResolver.h"

class QVAVPlayer;

// Draws the still frame of an audio or video item at the record's start time, when no earlier
// resolver found one.
class QVAVPlayerAttachmentResolver : public QVAttachmentResolving {
public:
    explicit QVAVPlayerAttachmentResolver(std::shared_ptr<QVAVPlayer> player) : player_(std::move(player)) {}
    bool supportsAttachmentResolvingOption(uint64_t) override { return false; }
    bool canResolveAttachmentInfo(const QVAttachmentInfo& info) override { return info.QVAVAttachmentType() == 1; }
    void resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                       const std::shared_ptr<QVAttachmentResolvingContext>& context, Completion completion) override;

private:
    std::shared_ptr<QVAVPlayer> player_;
};
