/*
 * Computes the application's directories as strings from a test root, the XDG variables or the
 * home directory, in that order. xdgRoot() makes that choice on each call, so a change made by
 * setRoot() or in the environment shows in the next path asked for. Only the search for documents
 * and caches touches the disk, to create the directory.
 */
#include "Foundation/NSPathUtilities.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::mutex rootLock;
// Allocated once and never destroyed, so paths can still be asked for during static destruction.
// Access it with rootLock held.
std::string& overriddenRoot() {
    static std::string* root = new std::string;
    return *root;
}

// An environment variable's value when it is an absolute path, as the XDG rules ask.
std::string absoluteEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return {};
    return value;
}

std::string xdgRoot(const char* variable, const char* fallback, const char* testSubdirectory) {
    {
        std::lock_guard lock(rootLock);
        // With the root "/tmp/t", caches() becomes "/tmp/t/cache/moviebrowser" whatever the
        // environment says.
        if (!overriddenRoot().empty()) return overriddenRoot() + "/" + testSubdirectory;
    }
    std::string root = absoluteEnvironment(variable);
    return root.empty() ? NSHomeDirectory() + "/" + fallback : root;
}

std::string dataDirectory() {
    return xdgRoot("XDG_DATA_HOME", ".local/share", "data") + "/" + NSApplicationDirectories::kName;
}

// Stops at one character, so "/a//" gives "/a" and "/" stays "/". An empty string stays empty,
// which setRoot() needs to clear the override.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void ensureDirectory(const std::string& path) {
    std::error_code ignored;
    // A failure is dropped: the caller gets the path even if the directory could not be created.
    std::filesystem::create_directories(path, ignored);
}

}  // namespace

std::string NSHomeDirectory() {
    std::string home = absoluteEnvironment("HOME");
    if (!home.empty()) return withoutTrailingSlash(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string NSTemporaryDirectory() {
    std::string directory = absoluteEnvironment("TMPDIR");
    if (directory.empty()) directory = "/tmp";
    directory = withoutTrailingSlash(directory);
    return directory == "/" ? directory : directory + "/";
}

namespace NSApplicationDirectories {

std::string caches() { return xdgRoot("XDG_CACHE_HOME", ".cache", "cache") + "/" + kName; }
std::string documents() { return dataDirectory() + "/Documents"; }
std::string applicationSupport() { return dataDirectory() + "/Application Support"; }
std::string library() { return dataDirectory() + "/Library"; }
std::string savedPhotos() { return dataDirectory() + "/Saved Photos"; }
std::string cloud() { return dataDirectory() + "/Cloud"; }
std::string preferences() { return xdgRoot("XDG_CONFIG_HOME", ".config", "config") + "/" + kName; }

void setRoot(std::string root) {
    std::lock_guard lock(rootLock);
    overriddenRoot() = withoutTrailingSlash(std::move(root));
}

}  // namespace NSApplicationDirectories

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory,
                                                             NSSearchPathDomainMask domains, bool expandTilde) {
    // A bit test, so NSAllDomainsMask also yields the user's path.
    if (!(domains & NSUserDomainMask)) return {};
    std::string path;
    switch (directory) {
        case NSDocumentDirectory:
            path = NSApplicationDirectories::documents();
            ensureDirectory(path);
            break;
        case NSCachesDirectory:
            path = NSApplicationDirectories::caches();
            ensureDirectory(path);
            break;
        // Unlike the two above, this directory and the library are not created; a caller that
        // writes there must do it.
        case NSApplicationSupportDirectory: path = NSApplicationDirectories::applicationSupport(); break;
        case NSLibraryDirectory: path = NSApplicationDirectories::library(); break;
        default: return {};
    }
    if (!expandTilde) {
        std::string home = NSHomeDirectory();
        // The character after the prefix must be a slash: with home "/home/al", "/home/al/x"
        // becomes "~/x" but "/home/alice/x" is left alone.
        if (home != "/" && path.starts_with(home) && (path.size() == home.size() || path[home.size()] == '/'))
            path = "~" + path.substr(home.size());
    }
    return {path};
}
