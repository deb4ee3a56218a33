#pragma once

#include <string>
#include <string_view>

#include "Foundation/Value.h"

// The cloud account this program is signed into, and where the accounts' shared data live.
//
// | setting | environment | default |
// |---|---|---|
// | account | MB_CLOUD_ACCOUNT | empty: signed out |
// | cloud root | MB_CLOUD_ROOT (an absolute path) | NSApplicationDirectories::cloud() ($XDG_DATA_HOME/moviebrowser/Cloud) |
// | ubiquity containers | MB_UBIQUITY_CONTAINER (an absolute path) | signed in: `<cloud root>/<account>/Mobile Documents`; signed out: none |
//
// Every instance of the program on this machine that is signed into the same account under the same
// cloud root shares that account's key-value store (NSUbiquitousKeyValueStore): a folder
// `<cloud root>/<account>/`, the account's name written with every byte other than letters, digits,
// "-", "_", "@", "+" and a dot (not a leading one) as %XX, so a name can never leave the root. Moving the
// cloud root lets two instances with separate documents share one cloud. Signed out, the store keeps its
// values in a folder of this instance only (NSApplicationDirectories::applicationSupport()/"Key-Value Store").
//
// The ubiquity containers (the folders that container identifiers name, where
// synchronized stores and documents live) are folders inside one root: the setting's, or the signed-in
// account's "Mobile Documents" folder. Signed out and without the setting there is none, as on a device
// without a cloud account, and callers take their local paths.
//
// Changing the account (or the cloud root) switches the default store to the new folder, then, on the
// calling thread, posts NSUbiquityIdentityDidChangeNotification (account changes only; no object) and the
// store's external-change notification with the reason NSUbiquitousKeyValueStoreAccountChange. Thread-safe.
inline constexpr char NSUbiquityIdentityDidChangeNotification[] = "NSUbiquityIdentityDidChangeNotification";

namespace NSUbiquitySettings {

std::string account();
void setAccount(std::string account);
std::string cloudRoot();
// Empty goes back to the default; a relative path is refused (false, nothing changes).
bool setCloudRoot(std::string root);
// The folder of the store: the account's under the cloud root, or this instance's own when signed out.
std::string storeDirectory();
// The account's folder name (see above).
std::string directoryNameForAccount(std::string_view account);
// The root of the ubiquity containers; empty when there is none (signed out, no setting).
std::string ubiquityContainerRoot();
// Empty goes back to the default; a relative path is refused (false, nothing changes).
bool setUbiquityContainerRoot(std::string root);
// The container folder of an identifier inside the root: the identifier with every "." made "~".
// Empty when there is no root, or for an identifier that is empty, ".", "..", or holds "/" or a zero byte.
std::string ubiquityContainerPathForIdentifier(std::string_view identifier);
// The opaque identity of the account (data derived from its name, equal for equal names); null when
// signed out. NSFileManager::ubiquityIdentityToken answers it.
Value identityToken();
// Forgets what was set and reads the environment again (tests); switches the default store when that
// changes its folder.
void reloadFromEnvironment();

}  // namespace NSUbiquitySettings
