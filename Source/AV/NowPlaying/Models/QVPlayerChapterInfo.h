#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreMedia/CMTime.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIImage.h"

enum QVMediaChapterType : int32_t { QVMediaChapterTime = 0, QVMediaChapterMetadata = 1 };
enum QVMediaChapterMetadataType : int32_t {
    QVMediaChapterNone = 0,
    QVMediaChapterTitle = 1,
    QVMediaChapterUrl = 2,
    QVMediaChapterArtwork = 3,
};

// One chapter of a media item: a time chapter (a titled span; the time chapters tile the item) or a
// metadata chapter (a title, a link or a picture the file attaches to a span).
class QVPlayerChapterInfo : public NSObject {
public:
    // Artwork data larger than this is not decoded.
    static constexpr size_t kMaxArtworkBytes = 8u << 20;

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::shared_ptr<NSURL>& externalURL() const { return externalURL_; }
    void setExternalURL(std::shared_ptr<NSURL> url) { externalURL_ = std::move(url); }
    const std::vector<uint8_t>& artworkData() const { return artworkData_; }
    // Also drops the prepared picture.
    void setArtworkData(std::vector<uint8_t> data);
    // The picture, prepared on first request: at most 600 x 600 points, made square on its top-right
    // colour when it is not; nullptr without (decodable) data.
    std::shared_ptr<UIImage> artwork();

    double duration() const { return duration_; }
    void setDuration(double duration) { duration_ = duration; }
    double time() const { return time_; }
    void setTime(double time) { time_ = time; }
    CMTimeRange mediaTimeRange() const { return mediaTimeRange_; }
    void setMediaTimeRange(CMTimeRange range) { mediaTimeRange_ = range; }
    CMTimeRange assetTimeRange() const { return assetTimeRange_; }
    void setAssetTimeRange(CMTimeRange range) { assetTimeRange_ = range; }
    QVMediaChapterType type() const { return type_; }
    void setType(QVMediaChapterType type) { type_ = type; }
    QVMediaChapterMetadataType metadataType() const { return metadataType_; }
    void setMetadataType(QVMediaChapterMetadataType type) { metadataType_ = type; }

    // Same title and link (or the one of them both have); times and types do not count.
    bool isEqual(const Value& other) const override;
    bool isEqualToChapter(const QVPlayerChapterInfo& other) const;
    size_t hash() const override;
    std::string description() const override;

private:
    std::mutex artworkMutex_;
    std::shared_ptr<UIImage> artwork_;
    bool artworkTried_ = false;
    std::string title_;
    std::shared_ptr<NSURL> externalURL_;
    std::vector<uint8_t> artworkData_;
    QVMediaChapterType type_ = QVMediaChapterTime;
    QVMediaChapterMetadataType metadataType_ = QVMediaChapterNone;
    double duration_ = 0, time_ = 0;
    CMTimeRange mediaTimeRange_ = kCMTimeRangeZero, assetTimeRange_ = kCMTimeRangeZero;
};
