#include "UIKit/UINib.h"

#include <map>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UINib, NSObject);

namespace {
std::map<std::string, UINib::Builder>& registry() {
    static auto* nibs = new std::map<std::string, UINib::Builder>();
    return *nibs;
}
} // namespace

void UINib::registerNibNamed(const std::string& name, Builder builder) {
    if (builder)
        registry()[name] = std::move(builder);
    else
        registry().erase(name);
}

bool UINib::isNibRegistered(const std::string& name) { return registry().count(name) != 0; }

std::shared_ptr<UINib> UINib::nibWithNibName_bundle(const std::string& name, const std::shared_ptr<NSBundle>&) {
    auto it = registry().find(name);
    if (it == registry().end()) return nullptr;
    return std::make_shared<UINib>(name, it->second);
}

std::vector<std::shared_ptr<NSObject>> UINib::instantiateWithOwner_options(NSObject* owner, const Value& options) const {
    return builder_ ? builder_(owner, options) : std::vector<std::shared_ptr<NSObject>>{};
}
