/*
 * Gets still pictures of an asset by passing the time, in seconds, to the asset's backend and
 * turning the time the backend reports into a CMTime.
 */
#include "AVFoundation/AVAssetImageGenerator.h"

#include <cmath>

std::shared_ptr<AVAssetImageGenerator> AVAssetImageGenerator::assetImageGeneratorWithAsset(std::shared_ptr<AVAsset> asset) {
    auto generator = std::make_shared<AVAssetImageGenerator>();
    generator->asset_ = std::move(asset);
    return generator;
}

CGImageRef AVAssetImageGenerator::copyCGImageAtTime_actualTime_error(CMTime time, CMTime* actualTime, NSError* error) {
    double seconds = CMTimeGetSeconds(time);
    if (!asset_ || !asset_->backend() || !std::isfinite(seconds)) {
        if (error) *error = NSError::errorWithDescription(AVFoundationErrorDomain, AVErrorUnknown, "No picture for this time");
        return nullptr;
    }
    double actual = seconds;
    // A time before zero is asked for as 0. `actual` goes in holding the requested time, so that
    // is what the caller gets if the backend doesn't write it.
    CGImageRef image = asset_->backend()->copyImage(asset_->urlString(), std::max(0.0, seconds), maximumSize_, &actual, error);
    if (image && actualTime) *actualTime = CMTimeMakeWithSeconds(actual, kCMTimeNanosecondScale);
    return image;
}
