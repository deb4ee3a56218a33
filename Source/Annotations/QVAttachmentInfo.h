#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "CoreData/NSManagedObjectID.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

inline constexpr char kQVUTITypeImage[] = "public.image";

// Attribute keys (each holds its own name).
inline constexpr char kQVAttachmentInfoAEAnnotationAttributeAnnotationUuid[] = "kQVAttachmentInfoAEAnnotationAttributeAnnotationUuid";
inline constexpr char kQVAttachmentInfoAEAnnotationAttributeAssetID[] = "kQVAttachmentInfoAEAnnotationAttributeAssetID";
inline constexpr char kQVAttachmentInfoAEAnnotationAttributeManagedObjectID[] = "kQVAttachmentInfoAEAnnotationAttributeManagedObjectID";
inline constexpr char kQVAttachmentInfoQVAVAttachmentInfoAttributeTime[] = "kQVAttachmentInfoQVAVAttachmentInfoAttributeTime";
inline constexpr char kQVAttachmentInfoQVAVAttachmentInfoAttributeAttachmentType[] = "kQVAttachmentInfoQVAVAttachmentInfoAttributeAttachmentType";
inline constexpr char kQVAttachmentInfoQVCloudSyncAttributeIsUploaded[] = "kQVAttachmentInfoQVCloudSyncAttributeIsUploaded";

// A description of one attachment (such as the still-frame thumbnail of an annotation on a video):
// its key in caches and stores, its URL and type, and attributes, some of them transient (not
// kept with the attachment). Attributes may be read and set from any thread.
class QVAttachmentInfo : public NSObject {
public:
    std::string key;
    std::optional<std::string> URL;
    std::optional<std::string> UTI;
    std::optional<NSDate> creationDate;

    // nullopt when there are none.
    std::optional<std::map<std::string, Value>> attributes() const;
    std::optional<std::map<std::string, Value>> persistentAttributes() const;
    Value attributeForKey(const std::string& key) const;
    // Every attribute, persistent and transient (nullopt when none), and the keys of the transient ones.
    std::optional<std::map<std::string, Value>> mutableAttributes() const { return attributes(); }
    std::set<std::string> transientAttributeKeys() const {
        std::lock_guard lock(mutex_);
        return transientKeys_;
    }
    std::string description() const override;

    std::optional<std::string> AEAnnotationUuid() const;
    std::optional<std::string> AEAnnotationAssetID() const;
    NSManagedObjectIDRef AEAnnotationManagedObjectID() const;
    double QVAVStartTime() const { return attributeForKey(kQVAttachmentInfoQVAVAttachmentInfoAttributeTime).doubleValue(); }
    int64_t QVAVAttachmentType() const { return attributeForKey(kQVAttachmentInfoQVAVAttachmentInfoAttributeAttachmentType).integerValue(); }
    bool QVCloudSyncIsUploaded() const { return attributeForKey(kQVAttachmentInfoQVCloudSyncAttributeIsUploaded).boolValue(); }

protected:
    mutable std::mutex mutex_;
    std::optional<std::map<std::string, Value>> attributes_;
    std::set<std::string> transientKeys_;
};

// An attachment description whose attributes can be set.
class QVMutableAttachmentInfo : public QVAttachmentInfo {
public:
    void setPersistentAttribute_forKey(const Value& value, const std::string& key);
    void setTransientAttribute_forKey(const Value& value, const std::string& key);

    void setAEAnnotationUuid(const std::string& uuid) { setTransientAttribute_forKey(uuid, kQVAttachmentInfoAEAnnotationAttributeAnnotationUuid); }
    void setAEAnnotationAssetID(const std::string& id) { setTransientAttribute_forKey(id, kQVAttachmentInfoAEAnnotationAttributeAssetID); }
    void setAEAnnotationManagedObjectID(const NSManagedObjectIDRef& id);
    void setQVAVStartTime(double seconds) { setTransientAttribute_forKey(seconds, kQVAttachmentInfoQVAVAttachmentInfoAttributeTime); }
    void setQVAVAttachmentType(int64_t type) { setTransientAttribute_forKey(type, kQVAttachmentInfoQVAVAttachmentInfoAttributeAttachmentType); }
    void setQVCloudSyncUploaded(bool uploaded) { setPersistentAttribute_forKey(uploaded, kQVAttachmentInfoQVCloudSyncAttributeIsUploaded); }
};
