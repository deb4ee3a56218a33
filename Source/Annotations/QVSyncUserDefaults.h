#pragma once

// The user's switches for syncing annotations and collections, in the standard user defaults
// (both on until switched off). Thread-safe through the user defaults.
inline constexpr char QVNimbrelEnabledForAnnotations[] = "FXNimbrelEnabled";
inline constexpr char QVNimbrelEnabledForCollections[] = "FXNimbrelEnabled.Collections";

class QVSyncUserDefaults {
public:
    static bool isAnnotationSyncEnabled();
    static void setAnnotationSyncEnabled(bool enabled);
    static bool isCollectionSyncEnabled();
    static void setCollectionSyncEnabled(bool enabled);
};
