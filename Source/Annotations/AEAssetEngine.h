#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"

// Process-wide pieces of the asset engine: four manager slots the host fills, and each asset's
// cache folder, <caches>/AssetInfo/<type>/<first two characters of the ID, or "AE">/<ID>.
class AEAssetEngine {
public:
    static std::shared_ptr<NSObject> appInfoMgr();
    static void setAppInfoMgr(std::shared_ptr<NSObject> manager);
    static std::shared_ptr<NSObject> storeMgr();
    static void setStoreMgr(std::shared_ptr<NSObject> manager);
    static std::shared_ptr<NSObject> proofingMgr();
    static void setProofingMgr(std::shared_ptr<NSObject> manager);
    static std::shared_ptr<NSObject> libraryMgr();
    static void setLibraryMgr(std::shared_ptr<NSObject> manager);

    // The asset's cache folder, made with its parents. Both arguments must be non-empty (a
    // programming error otherwise). An ID or type that could leave the cache folder (a "/", a
    // "." or ".." name, a NUL) is refused, and so is a folder that cannot be made: nullopt with
    // the error filled in.
    static std::optional<std::string> cachePathForAssetType_withAssetID(const std::string& assetType, const std::string& assetID,
                                                                        NSError* error = nullptr);
    static std::optional<std::string> cachePathForAssetID(const std::string& assetID, NSError* error = nullptr) {
        return cachePathForAssetType_withAssetID("AE", assetID, error);
    }
};
