/*
 * Maps names to builder functions and hands out UINib objects that carry their own copy of the
 * builder, so registering the name anew or removing it leaves existing instances as they were.
 */
#include "UIKit/UINib.h"

#include <map>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UINib, NSObject);

namespace {
std::map<std::string, UINib::Builder>& nibRegistry() {
    // Created on first use, so static initialisers can register in whatever order they run, and
    // never destroyed, so lookups during exit stay valid.
    static auto* nibs = new std::map<std::string, UINib::Builder>();
    return *nibs;
}
} // namespace

void UINib::registerNibNamed(const std::string& name, Builder builder) {
    if (builder)
        nibRegistry()[name] = std::move(builder);
    else
        nibRegistry().erase(name);
}

bool UINib::isNibRegistered(const std::string& name) { return nibRegistry().count(name) != 0; }

std::shared_ptr<UINib> UINib::nibWithNibName_bundle(const std::string& name, const std::shared_ptr<NSBundle>&) {
    auto it = nibRegistry().find(name);
    if (it == nibRegistry().end()) return nullptr;
    return std::make_shared<UINib>(name, it->second);
}

std::vector<std::shared_ptr<NSObject>> UINib::instantiateWithOwner_options(NSObject* owner, const Value& options) const {
    return builder_ ? builder_(owner, options) : std::vector<std::shared_ptr<NSObject>>{};
}
