#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/NSPredicate.h"
#include "Foundation/NSSortDescriptor.h"

// What a fetch asks for: the objects of an entity that satisfy the predicate (all without one),
// ordered by the sort descriptors, at most fetchLimit of them (0: no limit). The batch size is a
// hint for stores that read in pieces.
class NSFetchRequest : public NSObject {
public:
    explicit NSFetchRequest(std::string entityName) : entityName_(std::move(entityName)) {}
    static std::shared_ptr<NSFetchRequest> fetchRequestWithEntityName(std::string entityName) {
        return std::make_shared<NSFetchRequest>(std::move(entityName));
    }

    const std::string& entityName() const { return entityName_; }
    const std::optional<NSPredicate>& predicate() const { return predicate_; }
    void setPredicate(std::optional<NSPredicate> predicate) { predicate_ = std::move(predicate); }
    const std::vector<NSSortDescriptor>& sortDescriptors() const { return sortDescriptors_; }
    void setSortDescriptors(std::vector<NSSortDescriptor> descriptors) { sortDescriptors_ = std::move(descriptors); }
    uint64_t fetchLimit() const { return fetchLimit_; }
    void setFetchLimit(uint64_t limit) { fetchLimit_ = limit; }
    uint64_t fetchBatchSize() const { return fetchBatchSize_; }
    void setFetchBatchSize(uint64_t size) { fetchBatchSize_ = size; }

private:
    std::string entityName_;
    std::optional<NSPredicate> predicate_;
    std::vector<NSSortDescriptor> sortDescriptors_;
    uint64_t fetchLimit_ = 0, fetchBatchSize_ = 0;
};
using NSFetchRequestRef = std::shared_ptr<NSFetchRequest>;
