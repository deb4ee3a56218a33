/*
 * Holds four process-wide manager references behind one mutex and works out the on-disk cache
 * folder for an asset. Each getter and setter pair shares a fixed slot number. The path code
 * checks the names first, derives a short prefix folder from the ID, then creates the directory; a
 * refusal or failure on the way goes through one helper that logs it and fills the caller's error.
 */
#include "Annotations/AEAssetEngine.h"

#include <unicode/utf8.h>

#include <mutex>

#include "Annotations/AEPlugin.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Utilities/QVLogger.h"

namespace {

struct ManagerSlots {
    std::mutex mutex;
    std::shared_ptr<NSObject> slots[4];
};

ManagerSlots& managerSlots() {
    // Allocated once and never deleted, so the slots can still be used by code that runs while
    // static objects are being destroyed at exit.
    static auto& slots = *new ManagerSlots();
    return slots;
}

std::shared_ptr<NSObject> managerAt(int slot) {
    auto& m = managerSlots();
    std::lock_guard lock(m.mutex);
    return m.slots[slot];
}

void setManagerAt(int slot, std::shared_ptr<NSObject> manager) {
    auto& m = managerSlots();
    std::lock_guard lock(m.mutex);
    if (m.slots[slot] != manager) m.slots[slot] = std::move(manager);
}

// A name that stays one folder inside its parent.
bool isPlainName(const std::string& name) {
    // A NUL would end the path early once it is passed on as a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The first two characters (code points, never a cut through one) of the ID; "AE" for an ID of fewer.
std::string cacheFolderPrefix(const std::string& assetID) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(assetID.data());
    const auto length = static_cast<int32_t>(assetID.size());
    int32_t end = 0;
    for (int characters = 0; characters < 2; ++characters) {
        // Checked before each read, so an ID of one character, such as 7, falls back to AE, while
        // an ID of exactly two is its own prefix.
        if (end >= length) return "AE";
        UChar32 c = 0;
        U8_NEXT(bytes, end, length, c);
        (void)c;
    }
    return assetID.substr(0, size_t(end));
}

void failCachePath(NSError* error, const std::string& description) {
    QV_LOG("%@", description);
    if (error) *error = NSError::errorWithDescription(AssetEngineErrorDomain, 1, description);
}

}  // namespace

std::shared_ptr<NSObject> AEAssetEngine::appInfoMgr() { return managerAt(0); }
void AEAssetEngine::setAppInfoMgr(std::shared_ptr<NSObject> manager) { setManagerAt(0, std::move(manager)); }
std::shared_ptr<NSObject> AEAssetEngine::storeMgr() { return managerAt(1); }
void AEAssetEngine::setStoreMgr(std::shared_ptr<NSObject> manager) { setManagerAt(1, std::move(manager)); }
std::shared_ptr<NSObject> AEAssetEngine::proofingMgr() { return managerAt(2); }
void AEAssetEngine::setProofingMgr(std::shared_ptr<NSObject> manager) { setManagerAt(2, std::move(manager)); }
std::shared_ptr<NSObject> AEAssetEngine::libraryMgr() { return managerAt(3); }
void AEAssetEngine::setLibraryMgr(std::shared_ptr<NSObject> manager) { setManagerAt(3, std::move(manager)); }

std::optional<std::string> AEAssetEngine::cachePathForAssetType_withAssetID(const std::string& assetType, const std::string& assetID,
                                                                           NSError* error) {
    NSParameterAssert(!assetID.empty() && "[assetID length]");
    NSParameterAssert(!assetType.empty() && "[assetType length]");
    if (!isPlainName(assetType) || !isPlainName(assetID)) {
        failCachePath(error, "Refusing an asset cache path outside the cache folder [type: " + assetType + ", ID: " + assetID + "]");
        return std::nullopt;
    }
    const std::string prefix = cacheFolderPrefix(assetID);
    // The ID passed as a whole, but its first two characters may not: ..notes is a plain name
    // whose prefix is .., which would step up out of the type folder.
    if (!isPlainName(prefix)) {
        failCachePath(error, "Refusing an asset cache path outside the cache folder [ID: " + assetID + "]");
        return std::nullopt;
    }
    const std::string path = NSApplicationDirectories::caches() + "/AssetInfo/" + assetType + "/" + prefix + "/" + assetID;
    NSError made;
    // The true flag makes missing parents, and a folder that already exists counts as success, so
    // repeated calls return the same path.
    if (!NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(path, true, Value(), &made)) {
        failCachePath(error, "Could not create cache [path: " + path + "] " + made.localizedDescription());
        return std::nullopt;
    }
    return path;
}
