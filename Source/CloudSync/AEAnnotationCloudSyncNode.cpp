/*
 * Builds annotation sync keys from a prefix and an asset identifier, and reads them back. The
 * key's prefix alone decides whether a node is global, user or neither, and assetID and name
 * follow from that.
 */
#include "CloudSync/AEAnnotationCloudSyncNode.h"

#include "Foundation/Value.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(AEAnnotationCloudSyncNode, QVCloudSyncNode);

namespace {

int64_t revisionOf(const char* text) {
    return Value(text).integerValue();
}

// A node without a key matches no prefix, so assetID dereferences the key only when there is one.
bool keyHasPrefix(const std::optional<std::string>& key, const char* prefix) {
    return key && key->starts_with(prefix);
}

}  // namespace

std::optional<std::string> AEAnnotationCloudSyncNode::globalAnnotationsKeyForAssetID(
    const std::optional<std::string>& assetID) {
    return keyWithPrefix_assetID(AEAnnotationCloudSyndNode_GlobalAnnotationsPrefix, assetID);
}

std::optional<std::string> AEAnnotationCloudSyncNode::userAnnotationsKeyForAssetID(
    const std::optional<std::string>& assetID) {
    return keyWithPrefix_assetID(AEAnnotationCloudSyndNode_UserAnnotationsPrefix, assetID);
}

int64_t AEAnnotationCloudSyncNode::cloudDataCurrentRevision() const {
    // The text "2" is parsed to 2 on the first call and kept; a function-local static is
    // initialised once even when several threads arrive together.
    static const int64_t revision = revisionOf(kAEAnnotationVersion_2);
    return revision;
}

int64_t AEAnnotationCloudSyncNode::cloudDataMaxRevision() const {
    static const int64_t revision = revisionOf(kAEAnnotationVersion_Current);
    return revision;
}

bool AEAnnotationCloudSyncNode::isGlobalAnnotationsNode() const {
    return keyHasPrefix(key(), AEAnnotationCloudSyndNode_GlobalAnnotationsPrefix);
}

bool AEAnnotationCloudSyncNode::isUserAnnotationsNode() const {
    return keyHasPrefix(key(), AEAnnotationCloudSyndNode_UserAnnotationsPrefix);
}

std::optional<std::string> AEAnnotationCloudSyncNode::assetID() const {
    if (isGlobalAnnotationsNode()) return assetIDForKey_withPrefix(*key(), AEAnnotationCloudSyndNode_GlobalAnnotationsPrefix);
    if (isUserAnnotationsNode()) return assetIDForKey_withPrefix(*key(), AEAnnotationCloudSyndNode_UserAnnotationsPrefix);
    return std::nullopt;
}

std::optional<std::string> AEAnnotationCloudSyncNode::name() const {
    // Global and user nodes share this one name, so it cannot tell them apart; other nodes keep
    // the base class's name.
    if (isAnnotationsNode()) return std::string(AEAnnotationCloudSyncNodeName_Annotations);
    return QVCloudSyncNode::name();
}
