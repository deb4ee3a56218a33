#pragma once

#include <memory>

#include "Foundation/NSObject.h"
#include "Foundation/NSURLRequest.h"

// The request a store operation sends, exactly as it was built: URL, method, header fields and body.
class StoreRequestProperties : public NSObject {
public:
    explicit StoreRequestProperties(std::shared_ptr<const NSURLRequest> request) : request_(std::move(request)) {}
    static std::shared_ptr<StoreRequestProperties> initWithURLRequest(std::shared_ptr<const NSURLRequest> request) {
        return std::make_shared<StoreRequestProperties>(std::move(request));
    }

    const std::shared_ptr<const NSURLRequest>& URLRequest() const { return request_; }
    std::shared_ptr<const NSURL> URL() const { return request_ ? request_->URL() : nullptr; }

private:
    const std::shared_ptr<const NSURLRequest> request_;
};
