#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Annotations/AEAnnotationCloudSyncProcessor.h"

// A host's bookkeeping for the annotation sync processor, kept in a property-list file: per key
// group and asset, the version last stored on the server and the latest modification date the
// server knows. Two key groups: the reading location ("R-06132010-2-", type 3) and the user
// annotations ("M-06132010-2-", types 1 and 2). Get transactions read every asset of the store,
// of the file and of `extraAssetIDs`; set transactions send the assets changed since last sent. A
// file that could not be read for a passing reason (no descriptor left, an I/O error) is kept as it
// is: the run works from empty bookkeeping, and each record it makes reads the file again first;
// nothing is written over the file until a read succeeds, and then what the run recorded goes over
// what the file holds.
class AEAnnotationCloudSyncState : public AEAnnotationCloudSyncProcessorDataSource {
public:
    AEAnnotationCloudSyncState(std::string path, std::shared_ptr<AEAnnotationProvider> provider);

    // Assets to read even when this store has no annotation on them yet.
    void setExtraAssetIDs(std::set<std::string> assets);

    size_t numberOfKeyGroupsForProcessor(AEAnnotationCloudSyncProcessor&) override { return 2; }
    std::string processor_keyPrefixForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t group) override;
    std::vector<int64_t> processor_annotationTypesForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t group) override;
    std::vector<std::string> processor_assetIDsForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t group, std::string* readError) override;
    std::map<std::string, std::optional<NSDate>> processor_maxModificationDatesDictionaryForKeyGroup(AEAnnotationCloudSyncProcessor&,
                                                                                                    size_t group,
                                                                                                    std::string* readError) override;
    std::optional<std::string> processor_versionForAssetID_inKeyGroup(AEAnnotationCloudSyncProcessor&, const std::string& assetID,
                                                                      size_t group) override;
    void processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(AEAnnotationCloudSyncProcessor&, const std::optional<std::string>& version,
                                                                      const std::optional<NSDate>& date, const std::string& assetID,
                                                                      size_t group) override;

    // Why what was recorded last is not in the file (it could not be read or written), else nullopt:
    // the next sync then reads and sends again what this one did.
    std::optional<std::string> unsavedReason();

private:
    struct Change {
        std::optional<std::string> version;
        std::optional<NSDate> date;
        std::string assetID;
        size_t group;
    };
    // The group's assets: the store's, the file's and the extra ones; `readError` as for the lists.
    std::set<std::string> assets(size_t group, std::string* readError);
    Value entry(size_t group, const std::string& assetID) const;
    // The file's bookkeeping (null for none: no file, or a damaged one), or nullopt (saveError_ says
    // why) when it could not be read for a passing reason.
    std::optional<Value> readFile();
    static void record(Value& state, const std::optional<std::string>& version, const std::optional<NSDate>& date,
                       const std::string& assetID, size_t group);

    std::string path_;
    std::shared_ptr<AEAnnotationProvider> provider_;
    std::mutex mutex_;
    Value state_;
    std::set<std::string> extraAssetIDs_;
    // The file could not be read: it is not written until it can be, and the changes made meanwhile
    // go over what it holds then.
    bool unread_ = false;
    std::vector<Change> unreadChanges_;
    std::string saveError_;
};
