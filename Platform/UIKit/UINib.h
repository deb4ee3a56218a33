#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"

class NSBundle;

// An interface file. There is no interface-file format here: each file the program names is a
// function that builds its objects in code, registered under the file's name (without extension)
// before anything loads it. The builder gets the owner (the file's owner, usually a view
// controller) so that it can connect outlets, and answers the file's top-level objects.
// Main thread only, like the views it builds.
class UINib : public NSObject {
public:
    using Builder = std::function<std::vector<std::shared_ptr<NSObject>>(NSObject* owner, const Value& options)>;

    // Registers (or, with an empty builder, removes) the interface file of this name.
    static void registerNibNamed(const std::string& name, Builder builder);
    static bool isNibRegistered(const std::string& name);

    // nullptr when no interface file of this name is registered. The bundle is not consulted: every
    // interface file lives in the registry.
    static std::shared_ptr<UINib> nibWithNibName_bundle(const std::string& name, const std::shared_ptr<NSBundle>& bundle);

    const std::string& name() const { return name_; }
    // Builds a fresh set of the file's objects.
    std::vector<std::shared_ptr<NSObject>> instantiateWithOwner_options(NSObject* owner, const Value& options = {}) const;

    explicit UINib(std::string name, Builder builder) : name_(std::move(name)), builder_(std::move(builder)) {}

private:
    std::string name_;
    Builder builder_;
};
