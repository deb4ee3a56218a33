/*
 * Reads and writes the two sync switches in the standard user defaults, with each accessor going
 * through one helper that registers the fallback values first.
 */
#include "Annotations/QVSyncUserDefaults.h"

#include "Foundation/NSUserDefaults.h"

namespace {

// Registered on every use: the standard defaults may have been reloaded since.
std::shared_ptr<NSUserDefaults> defaults() {
    auto d = NSUserDefaults::standardUserDefaults();
    // Registered values answer only while nothing is stored under a key, so a switch the user
    // turned off stays off.
    d->registerDefaults(Value::Dictionary{{QVNimbrelEnabledForAnnotations, true}, {QVNimbrelEnabledForCollections, true}});
    return d;
}

}  // namespace

bool QVSyncUserDefaults::isAnnotationSyncEnabled() { return defaults()->boolForKey(QVNimbrelEnabledForAnnotations); }
void QVSyncUserDefaults::setAnnotationSyncEnabled(bool enabled) { defaults()->setBool_forKey(enabled, QVNimbrelEnabledForAnnotations); }
bool QVSyncUserDefaults::isCollectionSyncEnabled() { return defaults()->boolForKey(QVNimbrelEnabledForCollections); }
void QVSyncUserDefaults::setCollectionSyncEnabled(bool enabled) { defaults()->setBool_forKey(enabled, QVNimbrelEnabledForCollections); }
