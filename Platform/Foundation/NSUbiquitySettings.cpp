/*
 * Holds the account, the cloud root and the container root, and derives from them the folders of
 * the key-value store and of the containers. A setting is read from the environment on first use
 * and stays until a setter or a reload replaces it. A change of account or cloud root ends in
 * settingsChanged, which moves the default store to the folder directoryFor gives and then posts.
 * The settings share one mutex, released before the store or an observer is called. A new
 * container root posts nothing.
 */
#include "Foundation/NSUbiquitySettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "CommonCrypto/CommonDigest.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"

namespace {

// An optional without a value has not been read from the environment yet. One holding an empty
// string has been read or set, and means signed out for the account.
struct UbiquityState {
    std::mutex mutex;
    std::optional<std::string> account;
    std::optional<std::string> root;  // empty: the default
    std::optional<std::string> containerRoot;  // empty: the default
};

// Allocated once and never deleted, so calls made during static destruction still find a live
// mutex.
UbiquityState& ubiquityState() {
    static auto* s = new UbiquityState();
    return *s;
}

std::string environmentAccount() {
    const char* text = std::getenv("MB_CLOUD_ACCOUNT");
    return text ? text : "";
}

// An absolute path from the environment; empty when unset, empty or relative (which is logged).
std::string environmentAbsolutePath(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return {};
    if (text[0] != '/') {
        NSLog("Ignoring %@: \"%@\" is not an absolute path", name, text);
        return {};
    }
    return text;
}

std::string environmentRoot() { return environmentAbsolutePath("MB_CLOUD_ROOT"); }
std::string environmentContainerRoot() { return environmentAbsolutePath("MB_UBIQUITY_CONTAINER"); }

// Takes the settings' values under the lock (reading the environment the first time).
std::pair<std::string, std::string> current() {
    UbiquityState& s = ubiquityState();
    std::lock_guard lock(s.mutex);
    if (!s.account) s.account = environmentAccount();
    if (!s.root) s.root = environmentRoot();
    return {*s.account, *s.root};
}

// Signed out, the cloud root plays no part. Account "ann" under root "/c" gives "/c/ann".
std::string directoryFor(const std::string& account, const std::string& root) {
    if (account.empty()) return NSApplicationDirectories::applicationSupport() + "/Key-Value Store";
    return (root.empty() ? NSApplicationDirectories::cloud() : root) + "/" +
           NSUbiquitySettings::directoryNameForAccount(account);
}

// Moves the default store (when there is one) to the settings' folder and posts what changed.
void settingsChanged(bool accountChanged) {
    // Call this without the settings' mutex held: current() takes it, and so does an observer that
    // reads a setting.
    const auto [account, root] = current();
    std::vector<std::string> changedKeys;
    auto store = NSUbiquitousKeyValueStore::existingDefaultStore();
    // The store moves before either notification, so an observer of the identity change already
    // reads the new folder's values.
    if (store) changedKeys = store->switchToDirectory(directoryFor(account, root));
    if (accountChanged)
        NSNotificationCenter::defaultCenter()->postNotificationName_object(NSUbiquityIdentityDidChangeNotification, nullptr);
    if (store) store->postExternalChange(NSUbiquitousKeyValueStoreAccountChange, changedKeys);
}

}  // namespace

namespace NSUbiquitySettings {

std::string account() { return current().first; }

void setAccount(std::string account) {
    {
        // Fills the optionals so the old account can be compared below; it locks the mutex itself,
        // so it comes before the lock.
        current();
        UbiquityState& s = ubiquityState();
        std::lock_guard lock(s.mutex);
        if (*s.account == account) return;
        s.account = std::move(account);
    }
    settingsChanged(true);
}

std::string cloudRoot() {
    const std::string root = current().second;
    return root.empty() ? NSApplicationDirectories::cloud() : root;
}

std::string ubiquityContainerRoot() {
    std::string containerRoot;
    {
        UbiquityState& s = ubiquityState();
        std::lock_guard lock(s.mutex);
        if (!s.containerRoot) s.containerRoot = environmentContainerRoot();
        containerRoot = *s.containerRoot;
    }
    // An explicit root wins even when signed out. The lock above has ended by now because
    // current() takes the same mutex.
    if (!containerRoot.empty()) return containerRoot;
    const auto [account, root] = current();
    if (account.empty()) return {};
    return directoryFor(account, root) + "/Mobile Documents";
}

bool setUbiquityContainerRoot(std::string root) {
    // Trailing slashes go, since callers append "/" and a name: "/data//" is stored as "/data",
    // while "/" alone stays.
    if (!root.empty() && root[0] != '/') return false;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    UbiquityState& s = ubiquityState();
    std::lock_guard lock(s.mutex);
    s.containerRoot = std::move(root);
    return true;
}

std::string ubiquityContainerPathForIdentifier(std::string_view identifier) {
    // The explicit length 2 makes the zero byte part of the searched set; without it the literal
    // would end at "/".
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return {};
    const std::string root = ubiquityContainerRoot();
    if (root.empty()) return {};
    std::string name(identifier);
    for (char& c : name)
        if (c == '.') c = '~';
    return root + "/" + name;
}

bool setCloudRoot(std::string root) {
    if (!root.empty() && root[0] != '/') return false;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    {
        current();
        UbiquityState& s = ubiquityState();
        std::lock_guard lock(s.mutex);
        // Compared after trimming, so "/c/" over a stored "/c" switches and posts nothing.
        if (*s.root == root) return true;
        s.root = std::move(root);
    }
    settingsChanged(false);
    return true;
}

std::string storeDirectory() {
    const auto [account, root] = current();
    return directoryFor(account, root);
}

std::string directoryNameForAccount(std::string_view account) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (size_t i = 0; i < account.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up give a shift result within kHex.
        const auto c = static_cast<unsigned char>(account[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '@' || c == '+' || (c == '.' && i > 0);
        // "%" is itself escaped, so different accounts never give the same name. ".a/b" becomes
        // "%2Ea%2Fb".
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 15];
        }
    }
    return name;
}

Value identityToken() {
    const std::string account = current().first;
    if (account.empty()) return Value();
    // The prefix is part of the hashed text: changing it changes every account's token.
    const std::string text = "moviebrowser cloud account\n" + account;
    unsigned char digest[CC_SHA1_DIGEST_LENGTH];
    CC_SHA1(text.data(), static_cast<CC_LONG>(text.size()), digest);
    return Value::data(digest, sizeof digest);
}

void reloadFromEnvironment() {
    const auto before = current();
    {
        UbiquityState& s = ubiquityState();
        std::lock_guard lock(s.mutex);
        s.account.reset();
        s.root.reset();
        s.containerRoot.reset();
    }
    const auto after = current();
    // Only a real difference in account or root switches the store; a changed container root alone
    // does not.
    if (before != after) settingsChanged(before.first != after.first);
}

}  // namespace NSUbiquitySettings
