#pragma once

#include <memory>
#include <string_view>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

// A splash image link of a movie page (the builders describe splash images with SplashImage).
class SplashPage : public NSObject {
public:
    SplashPage() = default;
    static std::shared_ptr<SplashPage> initWithImageLink(std::string_view link);

    const std::shared_ptr<NSURL>& imageLink() const { return imageLink_; }
    void setImageLink(std::shared_ptr<NSURL> v) { imageLink_ = std::move(v); }

private:
    std::shared_ptr<NSURL> imageLink_;
};
