#pragma once

#include <memory>

#include "AVFoundation/AVAsset.h"
#include "CoreGraphics/CGImage.h"
#include "Foundation/NSObject.h"

// Still pictures of an asset, decoded on the calling thread.
class AVAssetImageGenerator : public NSObject {
public:
    static std::shared_ptr<AVAssetImageGenerator> assetImageGeneratorWithAsset(std::shared_ptr<AVAsset> asset);

    // Pixels; a zero size keeps the decoded size.
    CGSize maximumSize() const { return maximumSize_; }
    void setMaximumSize(CGSize size) { maximumSize_ = size; }
    // This backend decodes the frame nearest the time asked for, whatever the tolerances.
    void setRequestedTimeToleranceBefore(CMTime t) { toleranceBefore_ = t; }
    void setRequestedTimeToleranceAfter(CMTime t) { toleranceAfter_ = t; }

    // nullptr and *error when no picture can be made.
    CGImageRef copyCGImageAtTime_actualTime_error(CMTime time, CMTime* actualTime, NSError* error);

private:
    std::shared_ptr<AVAsset> asset_;
    CGSize maximumSize_;
    CMTime toleranceBefore_ = kCMTimePositiveInfinity, toleranceAfter_ = kCMTimePositiveInfinity;
};
