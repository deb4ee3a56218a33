/*
 * Prepares a chapter's picture on demand and defines how chapters compare, hash and describe
 * themselves. New artwork data discards the prepared picture, and the next request decodes,
 * shrinks and squares it, then keeps the result. Both steps hold the same mutex, so a request
 * cannot decode data that is being replaced.
 */
#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"

#include <algorithm>
#include <cstdio>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/QVGeometry.h"
#include "Utilities/UIImage+QVAdditions.h"

namespace {

// The artwork's largest side in points, and the smallest square it is padded to.
constexpr double kChapterArtworkMaxSide = 600;
constexpr double kChapterArtworkMinSquare = 140;

}  // namespace

void QVPlayerChapterInfo::setArtworkData(std::vector<uint8_t> data) {
    std::lock_guard lock(artworkMutex_);
    artworkData_ = std::move(data);
    artwork_.reset();
    // Without this, the next request would return the picture just cleared instead of decoding the
    // new data.
    artworkTried_ = false;
}

std::shared_ptr<UIImage> QVPlayerChapterInfo::artwork() {
    std::lock_guard lock(artworkMutex_);
    if (artworkTried_) return artwork_;
    // Set before decoding so that a failure is remembered too: later calls return nullptr without
    // another try until new data arrives.
    artworkTried_ = true;
    if (artworkData_.empty() || artworkData_.size() > kMaxArtworkBytes) return nullptr;
    auto image = UIImage::imageWithData(artworkData_);
    if (!image) return nullptr;
    CGSize size = image->size();
    if (size.width > kChapterArtworkMaxSide || size.height > kChapterArtworkMaxSide) {
        image = UIImage_QVAdditions::imageWithSize_preserveAspectRatio(image, {kChapterArtworkMaxSide, kChapterArtworkMaxSide},
                                                                       true);
        if (!image) return nullptr;
        // The squaring below works from the reduced size, not the decoded one.
        size = image->size();
    }
    // Sides under 1 are left out, which also keeps width - 1 from going negative before the
    // unsigned cast. A picture that is already square skips the padding, even below the minimum.
    if (size.width != size.height && size.width >= 1 && size.height >= 1) {
        const uint32_t argb = UIImage_QVAdditions::colorAtPixelX_y(image, static_cast<uint32_t>(size.width - 1), 0);
        // A 600 x 400 picture gets a 600 square with 100 points free above and below; a 100 x 50
        // one gets a 140 square.
        const double side = std::max({size.width, size.height, kChapterArtworkMinSquare});
        UIGraphicsBeginImageContextWithOptions({side, side}, true, image->scale());
        auto context = UIGraphicsGetCurrentContext();
        // The alpha byte is dropped and the fill is opaque: 0xFF336699 gives 0.2, 0.4 and 0.6.
        CGContextSetRGBFillColor(context, ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0,
                                 1);
        CGContextFillRect(context, {{0, 0}, {side, side}});
        image->drawInRect_blendMode_alpha(CGRectCenterRectInRect({{0, 0}, size}, {{0, 0}, {side, side}}), kCGBlendModeNormal, 1);
        image = UIGraphicsGetImageFromCurrentImageContext();
        // Ends the context begun above, and only after the image has been taken from it.
        UIGraphicsEndImageContext();
    }
    artwork_ = image;
    return artwork_;
}

bool QVPlayerChapterInfo::isEqualToChapter(const QVPlayerChapterInfo& other) const {
    if (&other == this) return true;
    // A field counts only when both chapters have it. Two titled "A" are equal if just one has a
    // link, but with two links those must match as well. With no field in common, only the same
    // object is equal.
    const bool titles = !title_.empty() && !other.title_.empty();
    const bool links = externalURL_ && other.externalURL_;
    const auto sameLink = [&] { return externalURL_->absoluteString() == other.externalURL_->absoluteString(); };
    if (titles && links) return title_ == other.title_ && sameLink();
    if (titles) return title_ == other.title_;
    if (links) return sameLink();
    return false;
}

bool QVPlayerChapterInfo::isEqual(const Value& other) const {
    auto chapter = other.asObject<QVPlayerChapterInfo>();
    return chapter && isEqualToChapter(*chapter);
}

size_t QVPlayerChapterInfo::hash() const {
    if (!title_.empty()) return std::hash<std::string>()(title_);
    if (externalURL_) return std::hash<std::string>()(externalURL_->absoluteString());
    if (!artworkData_.empty()) return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(artworkData_.data()), artworkData_.size()));
    return 0;
}

std::string QVPlayerChapterInfo::description() const {
    static const char* const kTypeNames[] = {"QVMediaChapterTime", "QVMediaChapterMetadata"};
    static const char* const kMetadataNames[] = {"", "QVMediaChapterTitle", "QVMediaChapterUrl", "QVMediaChapterArtwork"};
    // A type outside the table prints as an empty name instead of indexing past the array.
    const char* typeName = (type_ == 0 || type_ == 1) ? kTypeNames[type_] : "";
    const char* metadataName = (metadataType_ >= 0 && metadataType_ <= 3) ? kMetadataNames[metadataType_] : "";
    char head[64];
    std::snprintf(head, sizeof head, "<%p>", static_cast<const void*>(this));
    char times[96];
    // Very large values can need more room than the buffer has; snprintf then cuts the text short
    // and still terminates it.
    std::snprintf(times, sizeof times, " time=%f duration=%f", time_, duration_);
    return std::string(head) + " type=" + typeName + " metadata_type=" + metadataName + " title=\"" + title_ + "\" url=\"" +
           (externalURL_ ? externalURL_->absoluteString() : std::string()) + "\"" + times +
           " mediaTimeRange=" + CMTimeRangeCopyDescription(mediaTimeRange_) +
           " assetTimeRange=" + CMTimeRangeCopyDescription(assetTimeRange_);
}
