/*
 * Keeps cache items as files in one directory and works out each file name from its key on every
 * call, so the directory itself is the only record of what is stored. Files still being written
 * take names from temporaryPath, which listings and prefix removal skip. A temporary that can't be
 * deleted is remembered in left_, guarded by leftMutex_, until removeLeftTemporaries succeeds with
 * it, and initialize clears those of ended processes.
 */
#include "Cache/QVBaseDiskCache.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "System/FileCalls.h"
#include "System/ProcessLiveness.h"
#include "Utilities/NSData+QVAdditions.h"
#include "Utilities/NSString+QVAdditions.h"

OBJC_REGISTER_CLASS(QVBaseDiskCache, NSObject);

namespace {

constexpr std::string_view kDigestMarker = "%%";
// Temporary files start with an escape that no key's name can hold ("%t" is not an escape).
constexpr std::string_view kTemporaryPrefix = "%tmp-";

// Cuts escaped text to at most `limit` bytes without splitting an escape.
std::string_view escapedHead(std::string_view escaped, size_t limit) {
    if (escaped.size() <= limit) return escaped;
    size_t cut = limit;
    // An escape is three bytes long, so a cut can fall after its first or second. With a limit of
    // 5, "abcd%2F" is cut to "abcd" and "abc%2F" to "abc".
    if (cut >= 1 && escaped[cut - 1] == '%') cut -= 1;
    else if (cut >= 2 && escaped[cut - 2] == '%') cut -= 2;
    return escaped.substr(0, cut);
}

}  // namespace

QVBaseDiskCache::QVBaseDiskCache(std::string basePath) : basePath_(std::move(basePath)) { initialize(); }

QVBaseDiskCache::~QVBaseDiskCache() = default;

void QVBaseDiskCache::initialize() {
    auto manager = NSFileManager::defaultManager();
    if (!manager->fileExistsAtPath(basePath_))
        manager->createDirectoryAtPath_withIntermediateDirectories_attributes_error(basePath_, true, {}, nullptr);
    // Temporaries of writes whose process ended (killed mid-write, or whose clean-up failed).
    ProcessLiveness::removeAbandoned(basePath_, std::filesystem::file_type::regular, ProcessLiveness::Program::AnyProgram,
                                     [](const std::string& name) -> pid_t {
                                         // A name without the prefix yields 0 in place of a
                                         // process id.
                                         if (!name.starts_with(kTemporaryPrefix)) return 0;
                                         // atol stops at the second dash: "%tmp-1234-7" gives
                                         // 1234. This relies on the layout temporaryPath writes,
                                         // so the two must change together.
                                         return static_cast<pid_t>(std::atol(name.c_str() + kTemporaryPrefix.size()));
                                     });
}

void QVBaseDiskCache::removeTemporary(const std::string& path) {
    // A file that is already gone counts as removed. errno has to be read straight after the
    // failed unlink, before another call can change it.
    if (FileCalls::unlink(path) == 0 || FileCalls::isAbsence(errno)) return;
    std::lock_guard lock(leftMutex_);
    left_.insert(path);
}

void QVBaseDiskCache::removeLeftTemporaries() {
    std::lock_guard lock(leftMutex_);
    // Paths that still can't be removed stay in the set for the next call.
    std::erase_if(left_, [](const std::string& path) { return FileCalls::unlink(path) == 0 || FileCalls::isAbsence(errno); });
}

std::string QVBaseDiskCache::fileNameForKey(std::string_view key) const {
    const std::string_view extension = fileExtension();
    std::string full(key);
    if (!extension.empty()) full.append(".").append(extension);
    // Escaping can lengthen a name: 100 slashes become 300 bytes, which is over the limit and
    // leads to a digest name.
    std::string escaped = NSString_QVAdditions::stringWithPercentEscape(full);
    // An ordinary name must decode back to its key exactly; anything else gets a digest name.
    if (escaped.size() <= kMaxFileNameBytes && escaped != "." && escaped != ".." && !escaped.empty() &&
        NSString_QVAdditions::stringByRemovingPercentEscapes(escaped) == full)
        return escaped;
    // The head and the digest come from the key alone; the extension is added after them
    // unescaped.
    std::string name(escapedHead(NSString_QVAdditions::stringWithPercentEscape(key), kDigestHeadBytes));
    name += kDigestMarker;
    // The digest covers the whole key, so long keys that share the same head still get different
    // names.
    name += NSData_QVAdditions::sha1(Value::Data(key.begin(), key.end()));
    if (!extension.empty()) name.append(".").append(extension);
    return name;
}

std::string QVBaseDiskCache::pathForKey(std::string_view key) const { return basePath_ + "/" + fileNameForKey(key); }

bool QVBaseDiskCache::hasItemForKey(std::string_view key) { return ::access(pathForKey(key).c_str(), F_OK) == 0; }

void QVBaseDiskCache::removeItemForKey(std::string_view key) { FileCalls::unlink(pathForKey(key)); }

bool QVBaseDiskCache::fileNameHasKeyPrefix(std::string_view fileName, std::string_view prefix) const {
    if (fileName.starts_with(kTemporaryPrefix)) return false;
    const std::string escapedPrefix = NSString_QVAdditions::stringWithPercentEscape(prefix);
    const size_t marker = fileName.find(kDigestMarker);
    // Both sides are compared in escaped form: the prefix "a/" becomes "a%2F" and matches the file
    // "a%2Fb".
    if (marker == std::string_view::npos) return fileName.starts_with(escapedPrefix);
    // A digest name keeps only the head of its key: prefixes longer than that cannot be told apart.
    const std::string_view head = fileName.substr(0, marker);
    // A prefix longer than the kept head answers false, so removal leaves the file rather than
    // risk deleting another key's item.
    return escapedPrefix.size() <= head.size() && head.starts_with(escapedPrefix);
}

void QVBaseDiskCache::removeItemsWithPrefx(std::string_view prefix) {
    auto files = allFiles();
    if (!files) return;
    for (const auto& name : *files)
        if (fileNameHasKeyPrefix(name, prefix)) FileCalls::unlink(basePath_ + "/" + name);
}

void QVBaseDiskCache::clearCache() {
    NSFileManager::defaultManager()->removeItemAtPath_error(basePath_, nullptr);
    // The folder must exist again before the next write can create a file in it.
    initialize();
}

std::optional<std::vector<std::string>> QVBaseDiskCache::allFiles() const {
    auto names = NSFileManager::defaultManager()->contentsOfDirectoryAtPath_error(basePath_, nullptr);
    if (!names) return std::nullopt;
    std::erase_if(*names, [](const std::string& name) { return name.starts_with(kTemporaryPrefix); });
    return names;
}

bool QVBaseDiskCache::isEmpty() {
    auto files = allFiles();
    // A directory that can't be read counts as empty.
    return !files || files->empty();
}

std::string QVBaseDiskCache::temporaryPath() const {
    // Shared by all caches in the process, so two of them on one folder don't pick the same name;
    // the process id separates processes. The first name in process 1234 ends in "%tmp-1234-1".
    static std::atomic<uint64_t> counter{0};
    return NSString::stringWithFormat("%@/%@%d-%llu", basePath_, std::string(kTemporaryPrefix),
                                      static_cast<int>(::getpid()),
                                      static_cast<unsigned long long>(counter.fetch_add(1) + 1));
}
