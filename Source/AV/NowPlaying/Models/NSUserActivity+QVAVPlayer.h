/*
 * Declares typed accessors, as free functions, for the item, container and playback time that a
 * user activity carries. Each getter and its setter share one key, and the activity passed in
 * holds the data.
 */
#pragma once

#include <string>

#include "Foundation/NSUserActivity.h"

// The playback fields of a user activity, kept in its user info.
namespace NSUserActivity_QVAVPlayer {

// These strings are the storage format: a value written under one spelling is not found under
// another.
inline constexpr char kItemTitleKey[] = "itemTitle";
inline constexpr char kItemIdentifierKey[] = "itemIdentifier";
inline constexpr char kContainerTitleKey[] = "containerTitle";
inline constexpr char kContainerIdentifierKey[] = "containerIdentifier";
inline constexpr char kCurrentTimeKey[] = "currentTime";

std::string itemTitle(const NSUserActivity& activity);
void setItemTitle(NSUserActivity& activity, const std::string& title);
std::string itemIdentifier(const NSUserActivity& activity);
void setItemIdentifier(NSUserActivity& activity, const std::string& identifier);
std::string containerTitle(const NSUserActivity& activity);
void setContainerTitle(NSUserActivity& activity, const std::string& title);
std::string containerIdentifier(const NSUserActivity& activity);
void setContainerIdentifier(NSUserActivity& activity, const std::string& identifier);
// 0 when missing (or not a number).
double currentTime(const NSUserActivity& activity);
// Written as given, with no range check and no skipped value, unlike the empty strings of the
// other setters.
void setCurrentTime(NSUserActivity& activity, double seconds);

}  // namespace NSUserActivity_QVAVPlayer
