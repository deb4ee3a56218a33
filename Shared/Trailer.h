/*
 * Holds what the app knows of one trailer: its video files, still, title, length, posting date and
 * two flags. TrailerBuilder fills it from the feed, and the trailer strip's cells read it. The
 * setters store what they get without checks, and no field updates another.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Videos.h"

// One trailer of a movie page.
class Trailer : public NSObject {
public:
    Trailer() = default;
    static std::shared_ptr<Trailer> initWithVideos_withImageLink_withTitle_withHD_withExclusive(
        std::shared_ptr<Videos> videos, std::shared_ptr<NSURL> imageLink, std::string title, bool hd, bool exclusive);

    const std::shared_ptr<Videos>& videos() const { return videos_; }
    void setVideos(std::shared_ptr<Videos> v) { videos_ = std::move(v); }
    const std::shared_ptr<NSURL>& imageLink() const { return imageLink_; }
    void setImageLink(std::shared_ptr<NSURL> v) { imageLink_ = std::move(v); }
    const std::string& title() const { return title_; }
    void setTitle(std::string v) { title_ = std::move(v); }
    // The length as display text, such as minutes and seconds; nullopt when the feed gave no
    // number.
    const std::optional<std::string>& runtime() const { return runtime_; }
    void setRuntime(std::optional<std::string> v) { runtime_ = std::move(v); }
    // The feed's length in seconds, despite the name.
    int32_t runtimeMinutes() const { return runtimeMinutes_; }
    // Leaves the display text alone, so a changed length needs setRuntime as well.
    void setRuntimeMinutes(int32_t v) { runtimeMinutes_ = v; }
    NSDate datePosted() const { return datePosted_; }
    void setDatePosted(NSDate v) { datePosted_ = v; }
    bool isHD() const { return isHD_; }
    void setIsHD(bool v) { isHD_ = v; }
    // Worked out once when the trailer is built; it does not change as time passes.
    bool isExclusive() const { return isExclusive_; }
    void setIsExclusive(bool v) { isExclusive_ = v; }

    std::string description() const override;

private:
    std::shared_ptr<Videos> videos_;
    std::shared_ptr<NSURL> imageLink_;
    std::string title_;
    std::optional<std::string> runtime_;
    int32_t runtimeMinutes_ = 0;
    NSDate datePosted_;
    bool isHD_ = false;
    bool isExclusive_ = false;
};
