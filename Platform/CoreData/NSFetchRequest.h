#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/NSPredicate.h"
#include "Foundation/NSSortDescriptor.h"
#include "Foundation/Value.h"

enum NSFetchRequestResultType : uint64_t {
    NSManagedObjectResultType = 0,
    NSManagedObjectIDResultType = 1,
    NSDictionaryResultType = 2,
    NSCountResultType = 4,
};

// What a fetch asks for: the objects of an entity that satisfy the predicate (all without one),
// ordered by the sort descriptors, skipping fetchOffset of them and keeping at most fetchLimit
// (0: no limit). The result type asks for the objects, their IDs, dictionaries of chosen
// properties (propertiesToFetch: property names and NSExpressionDescription objects; grouped by
// propertiesToGroupBy; distinct when asked), or the count. Objects come as faults unless
// returnsObjectsAsFaults is off; the batch size and prefetching are hints the store may follow.
// Objects, IDs and counts include the context's unsaved changes; dictionaries reflect saved data.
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
    uint64_t fetchOffset() const { return fetchOffset_; }
    void setFetchOffset(uint64_t offset) { fetchOffset_ = offset; }
    uint64_t fetchBatchSize() const { return fetchBatchSize_; }
    void setFetchBatchSize(uint64_t size) { fetchBatchSize_ = size; }

    NSFetchRequestResultType resultType() const { return resultType_; }
    void setResultType(NSFetchRequestResultType type) { resultType_ = type; }
    bool returnsObjectsAsFaults() const { return returnsObjectsAsFaults_; }
    void setReturnsObjectsAsFaults(bool value) { returnsObjectsAsFaults_ = value; }
    bool includesPropertyValues() const { return includesPropertyValues_; }
    void setIncludesPropertyValues(bool value) { includesPropertyValues_ = value; }
    bool includesPendingChanges() const { return includesPendingChanges_; }
    void setIncludesPendingChanges(bool value) { includesPendingChanges_ = value; }
    bool returnsDistinctResults() const { return returnsDistinctResults_; }
    void setReturnsDistinctResults(bool value) { returnsDistinctResults_ = value; }
    const Value::Array& propertiesToFetch() const { return propertiesToFetch_; }
    void setPropertiesToFetch(Value::Array properties) { propertiesToFetch_ = std::move(properties); }
    const Value::Array& propertiesToGroupBy() const { return propertiesToGroupBy_; }
    void setPropertiesToGroupBy(Value::Array properties) { propertiesToGroupBy_ = std::move(properties); }
    const std::vector<std::string>& relationshipKeyPathsForPrefetching() const { return prefetch_; }
    void setRelationshipKeyPathsForPrefetching(std::vector<std::string> keyPaths) { prefetch_ = std::move(keyPaths); }

private:
    std::string entityName_;
    std::optional<NSPredicate> predicate_;
    std::vector<NSSortDescriptor> sortDescriptors_;
    uint64_t fetchLimit_ = 0, fetchOffset_ = 0, fetchBatchSize_ = 0;
    NSFetchRequestResultType resultType_ = NSManagedObjectResultType;
    bool returnsObjectsAsFaults_ = true, includesPropertyValues_ = true, includesPendingChanges_ = true, returnsDistinctResults_ = false;
    Value::Array propertiesToFetch_, propertiesToGroupBy_;
    std::vector<std::string> prefetch_;
};
using NSFetchRequestRef = std::shared_ptr<NSFetchRequest>;
