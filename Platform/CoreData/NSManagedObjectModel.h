#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreData/NSEntityDescription.h"
#include "Foundation/NSObject.h"

// The entities a store holds, built in code. Models register a builder under a name, and the
// parts that load a model by name find it through modelNamed.
//
//   NSManagedObjectModel::registerModel("Library", [] {
//       return std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{
//           std::make_shared<NSEntityDescription>("Book", std::vector<NSAttributeDescription>{
//               NSAttributeDescription::attribute("title", NSStringAttributeType)})});
//   });
class NSManagedObjectModel : public NSObject {
public:
    explicit NSManagedObjectModel(std::vector<NSEntityDescriptionRef> entities);

    const std::vector<NSEntityDescriptionRef>& entities() const { return entities_; }
    NSEntityDescriptionRef entityNamed(std::string_view name) const;
    // Empty when every entity, property and destination is fit for a store; else the first fault.
    std::string validationError() const;

    using Builder = std::function<std::shared_ptr<NSManagedObjectModel>()>;
    // Replaces a builder of the same name. Thread-safe.
    static void registerModel(std::string name, Builder builder);
    // A new model from the builder registered under the name, nullptr when none is.
    static std::shared_ptr<NSManagedObjectModel> modelNamed(std::string_view name);

private:
    std::vector<NSEntityDescriptionRef> entities_;
};
using NSManagedObjectModelRef = std::shared_ptr<NSManagedObjectModel>;
