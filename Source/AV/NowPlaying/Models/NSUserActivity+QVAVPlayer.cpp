/*
 * Reads and writes the playback fields of a user activity through its key-value interface. The
 * titles and identifiers go through two string helpers, while the time is read and written
 * directly as a number. Nothing is kept here between calls, so the activity alone holds the state.
 * A getter checks the type of the stored value first and falls back to an empty string or 0 when
 * it does not fit.
 */
#include "AV/NowPlaying/Models/NSUserActivity+QVAVPlayer.h"

namespace NSUserActivity_QVAVPlayer {

namespace {

std::string activityString(const NSUserActivity& activity, const char* key) {
    const Value v = activity.valueForKey(key);
    return v.isString() ? std::string(*v.asString()) : std::string();
}

// An empty string stands for nil: nothing is written.
void activitySetString(NSUserActivity& activity, const char* key, const std::string& value) {
    // Skipping the write leaves an earlier value in place: after "A", setting an empty string
    // still reads back "A".
    if (!value.empty()) activity.setValue_forKey(Value(value), key);
}

}  // namespace

std::string itemTitle(const NSUserActivity& activity) { return activityString(activity, kItemTitleKey); }
void setItemTitle(NSUserActivity& activity, const std::string& title) { activitySetString(activity, kItemTitleKey, title); }
std::string itemIdentifier(const NSUserActivity& activity) { return activityString(activity, kItemIdentifierKey); }
void setItemIdentifier(NSUserActivity& activity, const std::string& identifier) {
    activitySetString(activity, kItemIdentifierKey, identifier);
}
std::string containerTitle(const NSUserActivity& activity) { return activityString(activity, kContainerTitleKey); }
void setContainerTitle(NSUserActivity& activity, const std::string& title) {
    activitySetString(activity, kContainerTitleKey, title);
}
std::string containerIdentifier(const NSUserActivity& activity) { return activityString(activity, kContainerIdentifierKey); }
void setContainerIdentifier(NSUserActivity& activity, const std::string& identifier) {
    activitySetString(activity, kContainerIdentifierKey, identifier);
}

double currentTime(const NSUserActivity& activity) {
    const Value v = activity.valueForKey(kCurrentTimeKey);
    // A result of 0 can mean a stored 0 as well as no usable number.
    return v.isNumber() ? v.doubleValue() : 0;
}

void setCurrentTime(NSUserActivity& activity, double seconds) { activity.setValue_forKey(Value(seconds), kCurrentTimeKey); }

}  // namespace NSUserActivity_QVAVPlayer
