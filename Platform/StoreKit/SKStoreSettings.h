#pragma once

#include <string>
#include <string_view>

// Where the store product page's "Open in Browser" goes: the web host of the store's item pages.
//
// | setting | environment | default |
// |---|---|---|
// | store web host | MB_STORE_HOST, else MB_CONTENT_HOST | http://127.0.0.1:8642 (the sample content host) |
//
// A host is http[s]://host[:port] (a bare host[:port] means http), kept without a trailing slash;
// anything else is refused (a bad environment value is ignored with a console line). Thread-safe.
namespace SKStoreSettings {

inline constexpr char kDefaultStoreHost[] = "http://127.0.0.1:8642";
// The store's own URL scheme ("brivo://<host>/<path>"): store links in feeds may use it. Such links are
// opened (the store product page reads the item identifier from them), never fetched.
inline constexpr char kStoreURLScheme[] = "brivo";

std::string storeHost();
// False (and nothing changes) for text that is not a host; empty text goes back to the default.
bool setStoreHost(std::string_view text);
// Forgets what was set and reads the environment again (tests).
void reloadFromEnvironment();

}  // namespace SKStoreSettings
