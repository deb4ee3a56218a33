#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Foundation/NSObject.h"

// A compositing filter by name (kCAFilterMultiplyBlendMode, kCAFilterScreenBlendMode): what a layer's
// compositingFilter holds. The renderer knows the blend modes by these names.
class CAFilter : public NSObject {
public:
    explicit CAFilter(std::string name) : name_(std::move(name)) {}
    static std::shared_ptr<CAFilter> filterWithName(std::string name) { return std::make_shared<CAFilter>(std::move(name)); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};
