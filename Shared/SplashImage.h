#pragma once

#include <memory>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

// A splash image of a movie page. Descriptors are the same when their types are (a list of them is
// searched by type), and the decimal text of the type stands for the descriptor.
class SplashImage : public NSObject {
public:
    enum : int64_t { PhoneBackground = 1, PosterImage = 2, LargeScreenBackground = 3 };

    // A descriptor of that type without a URL, to search lists with.
    static std::shared_ptr<SplashImage> splashImageWithType(int64_t type);

    const std::shared_ptr<NSURL>& imageUrl() const { return imageUrl_; }
    void setImageUrl(std::shared_ptr<NSURL> url) { imageUrl_ = std::move(url); }
    int64_t imageType() const { return imageType_; }
    void setImageType(int64_t type) { imageType_ = type; }

    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    Value valueForKey(std::string_view key) const override;

private:
    std::shared_ptr<NSURL> imageUrl_;
    int64_t imageType_ = 0;
};
