#pragma once

#include <memory>
#include <string>

#include "DataObject.h"
#include "Foundation/NSURL.h"

// One slide of the featured slideshow; its uid is the promoted movie's id. Archived without its image link.
class FeaturedThumbnail : public DataObject {
public:
    int32_t order() const { return order_; }
    void setOrder(int32_t v) { order_ = v; }
    int32_t imageWidth() const { return imageWidth_; }
    void setImageWidth(int32_t v) { imageWidth_ = v; }
    int32_t imageHeight() const { return imageHeight_; }
    void setImageHeight(int32_t v) { imageHeight_ = v; }
    int32_t offset() const { return offset_; }
    void setOffset(int32_t v) { offset_ = v; }
    // A TV holds every slide for 10 seconds, whatever the feed says.
    double holdDuration() const;
    void setHoldDuration(double v) { holdDuration_ = v; }
    double transitionDuration() const { return transitionDuration_; }
    void setTransitionDuration(double v) { transitionDuration_ = v; }
    const std::string& movieTitle() const { return movieTitle_; }
    void setMovieTitle(std::string v) { movieTitle_ = std::move(v); }
    const std::shared_ptr<NSURL>& imageLink() const { return imageLink_; }
    void setImageLink(std::shared_ptr<NSURL> v) { imageLink_ = std::move(v); }

    void encodeWithCoder(NSCoder& coder) const override;
    static std::shared_ptr<NSObject> decode(NSCoder& coder);

private:
    int32_t order_ = 0;
    int32_t imageWidth_ = 0;
    int32_t imageHeight_ = 0;
    int32_t offset_ = 0;
    double holdDuration_ = 0;
    double transitionDuration_ = 0;
    std::string movieTitle_;
    std::shared_ptr<NSURL> imageLink_;
};
