#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Annotations/AEAnnotationProvider.h"
#include "CloudSync/AEAnnotationCloudSyncNode.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"

class AEAnnotationCloudSyncProcessor;

// One kind of sync key: a prefix followed by an asset ID, covering some annotation types.
class AEAnnotationCSKeyGroup : public NSObject {
public:
    AEAnnotationCSKeyGroup(std::string prefix, std::vector<int64_t> types, size_t index)
        : keyPrefix(std::move(prefix)), annotationTypes(std::move(types)), index(index) {}
    std::string keyPrefix;
    std::vector<int64_t> annotationTypes;
    size_t index;
    // The group of the reading location (only type 3).
    bool isGlobal() const { return annotationTypes.size() == 1 && annotationTypes[0] == AEAnnotationTypeGlobal; }
};

// The host's bookkeeping for the processor: the key groups, the assets to read, the versions last
// stored on the server and the modification dates last sent. Called on the sync controller's queue.
class AEAnnotationCloudSyncProcessorDataSource {
public:
    virtual ~AEAnnotationCloudSyncProcessorDataSource() = default;
    virtual size_t numberOfKeyGroupsForProcessor(AEAnnotationCloudSyncProcessor& processor) = 0;
    virtual std::string processor_keyPrefixForKeyGroup(AEAnnotationCloudSyncProcessor& processor, size_t group) = 0;
    virtual std::vector<int64_t> processor_annotationTypesForKeyGroup(AEAnnotationCloudSyncProcessor& processor, size_t group) = 0;
    // The assets of the group. `readError` receives why the store's could not be read (a failed fetch
    // is no store without books: the processor then sends and reads nothing), and is emptied when
    // they were read.
    virtual std::vector<std::string> processor_assetIDsForKeyGroup(AEAnnotationCloudSyncProcessor& processor, size_t group,
                                                                   std::string* readError) = 0;
    // Asset ID to the date last sent; nullopt: never sent. `readError` as above.
    virtual std::map<std::string, std::optional<NSDate>> processor_maxModificationDatesDictionaryForKeyGroup(
        AEAnnotationCloudSyncProcessor& processor, size_t group, std::string* readError) = 0;
    virtual std::optional<std::string> processor_versionForAssetID_inKeyGroup(AEAnnotationCloudSyncProcessor& processor,
                                                                              const std::string& assetID, size_t group) = 0;
    virtual void processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(AEAnnotationCloudSyncProcessor& processor,
                                                                              const std::optional<std::string>& version,
                                                                              const std::optional<NSDate>& date, const std::string& assetID,
                                                                              size_t group) = 0;
    virtual bool processor_shouldGetKeysForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t) { return true; }
};

// Syncs annotations through the sync engine: one key per asset and key group, whose value is the
// group's annotations of the asset in their modern dictionary form, wrapped in an annotation node.
// Server values are outside input: entries for another asset or of a type outside the key's group
// are skipped (logged) when merging. Its transactions need the user's opt-in (it leaves that
// question and the end of a transaction unanswered). Used on the sync controller's queue.
class AEAnnotationCloudSyncProcessor : public QVCloudSyncTransactionProcessing {
public:
    // Loads the key groups from the data source (not retained).
    explicit AEAnnotationCloudSyncProcessor(const std::shared_ptr<AEAnnotationCloudSyncProcessorDataSource>& dataSource);
    static std::shared_ptr<AEAnnotationCloudSyncProcessor> initWithDataSource(
        const std::shared_ptr<AEAnnotationCloudSyncProcessorDataSource>& dataSource) {
        return std::make_shared<AEAnnotationCloudSyncProcessor>(dataSource);
    }

    const std::shared_ptr<AEAnnotationProvider>& annotationProvider() const { return provider_; }
    void setAnnotationProvider(std::shared_ptr<AEAnnotationProvider> provider) { provider_ = std::move(provider); }
    const std::vector<std::shared_ptr<AEAnnotationCSKeyGroup>>& keyGroups() const { return keyGroups_; }

    bool canProcessKey(const std::string& key) const;
    std::optional<std::string> keyForAssetID_inKeyGroup(const std::string& assetID, size_t group) const;
    std::optional<std::string> assetIDForKey_inKeyGroup(const std::string& key, size_t group) const;

    std::optional<std::string> versionForGetTransaction_key(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                            const std::string& key) override;
    std::optional<Value::Data> dataForSetTransaction_key_version(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                                 const std::string& key, std::optional<std::string>& version) override;
    void transaction_mergeData_forKey_version_mismatch_finishedBlock(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                                     const std::optional<Value::Data>& data, const std::string& key,
                                                                     const Value& version, bool mismatch,
                                                                     const FinishedBlock& finished) override;
    std::optional<std::vector<std::string>> keysForTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction) override;
    // A transaction whose keys or values could not be read from the store (a fetch that failed is no
    // asset without annotations, nor a store without assets): it fails, and none of it is sent.
    std::optional<std::string> localReadFailureForTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction) override;

    // The modification dates of the assets whose keys the last set transaction sends, by key group
    // and asset ID (a copy: the sync queue replaces them).
    std::map<std::pair<size_t, std::string>, NSDate> sentMaxModificationDates() {
        std::lock_guard lock(mutex_);
        return sentMaxModificationDates_;
    }
    // The uuids of the annotations that set transactions left out, as no value can hold their text (it
    // is not UTF-8, or holds a character XML forbids: AEAnnotation::leaveOutTextThatCannotBeSent): the
    // rest of their books was sent.
    std::set<std::string> leftOutAnnotations() {
        std::lock_guard lock(mutex_);
        return leftOut_;
    }

    // What could not be merged of the server's answers, as the local annotations could not be read
    // (nothing of those books was changed; the next sync takes them again).
    std::vector<std::string> unmergedReasons() {
        std::lock_guard lock(mutex_);
        return unmerged_;
    }

private:
    // The group whose prefix begins the key (the longest such prefix).
    std::shared_ptr<AEAnnotationCSKeyGroup> groupForKey(const std::string& key) const;
    std::vector<std::string> getKeys(const std::shared_ptr<QVCloudSyncTransaction>& transaction);
    std::vector<std::string> setKeys(const std::shared_ptr<QVCloudSyncTransaction>& transaction);
    NSManagedObjectContextRef context();
    // Notes that what the transaction sends could not all be read.
    void noteReadFailure(const std::shared_ptr<QVCloudSyncTransaction>& transaction, const std::string& what);

    std::weak_ptr<AEAnnotationCloudSyncProcessorDataSource> dataSource_;
    std::shared_ptr<AEAnnotationProvider> provider_;
    std::vector<std::shared_ptr<AEAnnotationCSKeyGroup>> keyGroups_;
    // (group, asset ID) to the latest date sent by the current set transaction.
    std::mutex mutex_;
    std::map<std::pair<size_t, std::string>, NSDate> sentMaxModificationDates_;
    std::set<std::string> leftOut_;
    std::vector<std::string> unmerged_;
    // The transaction being made whose reads failed, and the first of them.
    const QVCloudSyncTransaction* unreadTransaction_ = nullptr;
    std::string readFailure_;
    NSManagedObjectContextRef moc_;
};
