#pragma once

#include <functional>

#include "Foundation/NSObject.h"

// Base of the block-based services: a handler called at the start of every fetch (to show a spinner,
// say).
class BaseService : public NSObject {
public:
    const std::function<void()>& fetchStartHandler() const { return fetchStartHandler_; }
    void setFetchStartHandler(std::function<void()> handler) { fetchStartHandler_ = std::move(handler); }

    // Calls the fetch-start handler when there is one.
    virtual void fetch() {
        if (fetchStartHandler_) fetchStartHandler_();
    }

private:
    std::function<void()> fetchStartHandler_;
};
