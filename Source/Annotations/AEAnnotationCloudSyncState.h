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
// is: the run works from empty bookkeeping and writes none of it.
class AEAnnotationCloudSyncState : public AEAnnotationCloudSyncProcessorDataSource {
public:
    AEAnnotationCloudSyncState(std::string path, std::shared_ptr<AEAnnotationProvider> provider);

    // Assets to read even when this store has no annotation on them yet.
    void setExtraAssetIDs(std::set<std::string> assets);

    size_t numberOfKeyGroupsForProcessor(AEAnnotationCloudSyncProcessor&) override { return 2; }
    std::string processor_keyPrefixForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t group) override;
    std::vector<int64_t> processor_annotationTypesForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t group) override;
    std::vector<std::string> processor_assetIDsForKeyGroup(AEAnnotationCloudSyncProcessor&, size_t group) override;
    std::map<std::string, std::optional<NSDate>> processor_maxModificationDatesDictionaryForKeyGroup(AEAnnotationCloudSyncProcessor&,
                                                                                                    size_t group) override;
    std::optional<std::string> processor_versionForAssetID_inKeyGroup(AEAnnotationCloudSyncProcessor&, const std::string& assetID,
                                                                      size_t group) override;
    void processor_setVersion_maxModificationDate_forAssetID_inKeyGroup(AEAnnotationCloudSyncProcessor&, const std::optional<std::string>& version,
                                                                      const std::optional<NSDate>& date, const std::string& assetID,
                                                                      size_t group) override;

private:
    std::set<std::string> assets(size_t group);
    Value entry(size_t group, const std::string& assetID) const;

    std::string path_;
    std::shared_ptr<AEAnnotationProvider> provider_;
    std::mutex mutex_;
    Value state_;
    std::set<std::string> extraAssetIDs_;
    bool keepFile_ = false;
};
