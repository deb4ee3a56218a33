#pragma once

#include <optional>
#include <string>

#include "CloudSync/AEAnnotationVersion.h"
#include "CloudSync/QVCloudSyncNode.h"

// Key prefixes of the annotations' sync keys, followed by the asset identifier. ("Synd" is the
// exported spelling that other code looks these up by.)
inline constexpr char AEAnnotationCloudSyndNode_GlobalAnnotationsPrefix[] = "R-06132010-2-";
inline constexpr char AEAnnotationCloudSyndNode_UserAnnotationsPrefix[] = "M-06132010-2-";
inline constexpr char AEAnnotationCloudSyncNodeName_Annotations[] = "AEAnnotationCloudSyncNodeName_Annotations";

// The annotations engine's node: writes wrapper revision 2 and reads up to revision 4.
class AEAnnotationCloudSyncNode : public QVCloudSyncNode {
public:
    static std::optional<std::string> globalAnnotationsKeyForAssetID(const std::optional<std::string>& assetID);
    static std::optional<std::string> userAnnotationsKeyForAssetID(const std::optional<std::string>& assetID);

    int64_t cloudDataCurrentRevision() const override;
    int64_t cloudDataMaxRevision() const override;

    bool isGlobalAnnotationsNode() const;
    bool isUserAnnotationsNode() const;
    bool isAnnotationsNode() const { return isGlobalAnnotationsNode() || isUserAnnotationsNode(); }
    // The key without its annotations prefix; nullopt for a key with neither prefix.
    std::optional<std::string> assetID() const;
    std::optional<std::string> name() const override;
};
