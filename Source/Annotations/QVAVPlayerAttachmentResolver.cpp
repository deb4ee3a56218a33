/*
 * Supplies a still frame from the player as a fallback in a chain of resolvers, answering nullptr
 * when it has nothing to add.
 */
#include "Annotations/QVAVPlayerAttachmentResolver.h"

#include "AV/Engine/QVAVPlayer.h"
#include "UIKit/UIImage.h"

void QVAVPlayerAttachmentResolver::resolveAttachmentInfo_context_completionBlock(const std::shared_ptr<QVAttachmentInfo>& info,
                                                                                 const std::shared_ptr<QVAttachmentResolvingContext>& context,
                                                                                 Completion completion) {
    std::shared_ptr<NSObject> frame;
    if (player_ && !context->count(kQVAttachmentResolvingPreviousResolution)) {
        // The size stays zero by zero unless the context holds an array of exactly two values.
        CGSize size{};
        if (auto it = context->find(kQVAVAttachmentInfoContextSize); it != context->end() && it->second.count() == 2)
            size = CGSize{it->second.at(0).doubleValue(), it->second.at(1).doubleValue()};
        frame = player_->stillFrameAt_maxSize_scale(info->QVAVStartTime(), size, 2.0f);
    }
    // Called before this method returns, with nullptr if an earlier resolution exists, which
    // leaves that one in place.
    if (completion) completion(frame);
}
