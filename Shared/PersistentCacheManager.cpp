#include "PersistentCacheManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Foundation/NSBundle.h"
#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIImage.h"
#include "Utilities/NSData+QVAdditions.h"
#include "Utilities/UIApplication+QVCompatibility.h"

OBJC_REGISTER_CLASS(PersistentCacheManager, NSObject);

namespace {

std::string joinPath(std::string_view directory, std::string_view name) {
    return NSString::stringByAppendingPathComponent(directory, name);
}

// A name that stays inside its folder: no separator, not "." or "..".
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Whether the file holds exactly these bytes. It is read in pieces and compared as it goes, so a file
// that differs is left at its first differing piece, and nothing the size of the file is allocated.
bool fileHolds(const std::string& path, const Value::Data& bytes) {
    // Not blocking: a pipe in the file's place is no file and must not be waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                static_cast<uint64_t>(status.st_size) == static_cast<uint64_t>(bytes.size());
    std::vector<unsigned char> piece(same ? std::min<size_t>(bytes.size(), size_t{64} << 10) : 0);
    size_t offset = 0;
    while (same && offset < bytes.size()) {
        const ssize_t got = ::read(fd, piece.data(), std::min(piece.size(), bytes.size() - offset));
        if (got < 0 && errno == EINTR) continue;
        same = got > 0 && std::memcmp(piece.data(), bytes.data() + offset, static_cast<size_t>(got)) == 0;
        offset += got > 0 ? static_cast<size_t>(got) : 0;
    }
    ::close(fd);
    return same;
}

const std::shared_ptr<NSFileManager>& files() {
    static const auto* manager = new std::shared_ptr<NSFileManager>(NSFileManager::defaultManager());
    return *manager;
}

}  // namespace

std::shared_ptr<PersistentCacheManager> PersistentCacheManager::sharedInstance() {
    static std::mutex creation;
    static auto& shared = *new std::shared_ptr<PersistentCacheManager>();
    std::lock_guard lock(creation);
    // The application's directories move only when tests point them elsewhere: a cache over the old
    // folder would then write into a folder that is gone. The folder's name is compared without
    // asking the disk (every list received asks for the cache on the main thread): a new cache makes
    // its folders when it is made.
    if (!shared || shared->cachesDirectory_ != NSApplicationDirectories::caches()) {
        shared = std::make_shared<PersistentCacheManager>();
    }
    return shared;
}

std::optional<std::string> PersistentCacheManager::md5Hash(std::string_view key) {
    // Keys are C strings to the digest: bytes after a zero byte never count.
    key = key.substr(0, key.find('\0'));
    // The framework's md5() answers nothing for no bytes; the empty key still names a file.
    if (key.empty()) return std::string(kEmptyKeyFileName);
    if (!NSString::initWithData_encoding(key.data(), key.size(), NSUTF8StringEncoding)) return std::nullopt;
    return NSData_QVAdditions::md5(Value::Data(key.begin(), key.end()));
}

PersistentCacheManager::PersistentCacheManager()
    : PersistentCacheManager(UIApplication_QVCompatibility::applicationCacheDirectory()) {}

PersistentCacheManager::PersistentCacheManager(std::string cachesDirectory)
    : cachesDirectory_(std::move(cachesDirectory)), accessDatesFileName_(md5Hash(kAccessDatesKey).value_or("")) {
    initCache();
}

void PersistentCacheManager::initCache() {
    const std::string archive = joinPath(cachesDirectory_, kArchiveFolder);
    const std::string data = joinPath(cachesDirectory_, kURLCacheFolder);
    {
        std::lock_guard lock(mutex_);
        archivePath_ = archive;
        dataPath_ = data;
        dates_.clear();
    }
    for (const std::string& folder : {archive, data}) {
        // A failure shows later as writes that answer false.
        if (!files()->fileExistsAtPath(folder)) {
            files()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(folder, false, {});
        }
    }

    // The saved dates are read once and the file removed: it is written again when the run ends.
    const std::string saved = accessDatesPath();
    bool loaded = false;
    if (files()->fileExistsAtPath(saved)) {
        auto plist = NSPropertyListSerialization::propertyListWithContentsOfFile(saved);
        files()->removeItemAtPath_error(saved);
        if (plist && plist->isDictionary()) {
            std::lock_guard lock(mutex_);
            for (const auto& [name, date] : *plist->asDictionary()) {
                if (date.isDate() && isCacheFileName(name)) dates_[name] = *date.asDate();
            }
            loaded = true;
        }
    }
    // Without saved dates (or with unreadable ones) the files on disk count as just used.
    if (!loaded) syncDateAccessedDictionaryWithExistingFiles();
}

// ---- Reading ----------------------------------------------------------------------------------

bool PersistentCacheManager::hasUpToDateCachedFile(std::string_view key) const {
    auto name = md5Hash(key);
    if (!name) return false;
    auto attributes = files()->attributesOfItemAtPath_error(joinPath(dataPath(), *name));
    if (!attributes) return false;
    const NSDate* modified = (*attributes)[NSFileModificationDate].asDate();
    if (!modified) return false;
    const double age = NSDate::date().timeIntervalSinceDate(*modified);
    // A file dated far ahead (the clock was set back) is not trusted as fresh.
    return age < kFreshnessSeconds && age > -kFreshnessSeconds;
}

std::optional<std::string> PersistentCacheManager::cachedStringForURLString(std::string_view key) const {
    auto name = md5Hash(key);
    if (!name) return std::nullopt;
    auto bytes = files()->contentsAtPath(joinPath(dataPath(), *name));
    if (!bytes) return std::nullopt;
    return NSString::initWithData_encoding(*bytes, NSUTF8StringEncoding);
}

std::optional<Value::Data> PersistentCacheManager::cachedDataForURLString(std::string_view key) {
    // A resource shipped with the application stands in for the downloaded copy.
    const std::vector<std::string> parts = NSString::componentsSeparatedByString(NSString::lastPathComponent(key), ".");
    if (parts.size() == 2 && !parts[0].empty() && !parts[1].empty()) {
        if (auto path = NSBundle::mainBundle()->pathForResource_ofType(parts[0], parts[1])) {
            if (auto bytes = NSData::dataWithContentsOfFile(*path)) return bytes;
        }
    }
    auto name = md5Hash(key);
    if (!name) return std::nullopt;
    auto bytes = files()->contentsAtPath(joinPath(dataPath(), *name));
    if (bytes) {
        std::lock_guard lock(mutex_);
        dates_[*name] = NSDate::date();
    }
    return bytes;
}

std::shared_ptr<UIImage> PersistentCacheManager::cachedImageForURLString(std::string_view key) {
    auto bytes = cachedDataForURLString(key);
    return bytes ? UIImage::imageWithData(*bytes) : nullptr;
}

// ---- Writing ----------------------------------------------------------------------------------

bool PersistentCacheManager::writeCacheFile(const std::string& fileName, const std::optional<Value::Data>& data) {
    const NSDate now = NSDate::date();
    const std::string path = joinPath(dataPath(), fileName);
    // Into a temporary file, then renamed over the old one: a reader or a crash of the process sees the
    // old bytes or the new ones, never a mixture and never neither. The answer that brought the bytes
    // does not wait for the disk: the file is made durable a little later, with others.
    static const auto& empty = *new Value::Data();
    if (!NSData::writeToFile_atomicallySyncingLater(data ? *data : empty, path)) return false;
    // Dated by the clock that freshness is measured with.
    files()->setAttributes_ofItemAtPath_error(Value::dictionary({{NSFileModificationDate, Value(now)}}), path);
    std::lock_guard lock(mutex_);
    dates_[fileName] = now;
    return true;
}

bool PersistentCacheManager::forceCacheOfData_forURLString(const std::optional<Value::Data>& data,
                                                           std::string_view key) {
    std::lock_guard write(writeMutex_);
    auto name = md5Hash(key);
    if (!name) return false;
    if (!clearCacheForData(data)) return false;
    return writeCacheFile(*name, data);
}

bool PersistentCacheManager::forceCacheOfResponse_forURLString(const WebServicesResponse& response,
                                                               std::string_view key) {
    if (!response.isCacheable()) return false;
    return forceCacheOfData_forURLString(Value::Data(response.text->begin(), response.text->end()), key);
}

bool PersistentCacheManager::cacheData_forURLString(const std::optional<Value::Data>& data, std::string_view key) {
    std::lock_guard write(writeMutex_);
    auto name = md5Hash(key);
    if (!name) return false;
    if (files()->fileExistsAtPath(joinPath(dataPath(), *name))) return false;
    if (!clearCacheForData(data)) return false;
    return writeCacheFile(*name, data);
}

// ---- Housekeeping -----------------------------------------------------------------------------

bool PersistentCacheManager::isCacheFileName(std::string_view name) const {
    if (name.size() != 32 || name == accessDatesFileName_) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::optional<std::vector<std::string>> PersistentCacheManager::cacheFileNames() const {
    auto listing = files()->contentsOfDirectoryAtPath_error(dataPath());
    if (!listing) return std::nullopt;
    std::erase_if(*listing, [this](const std::string& name) { return !isCacheFileName(name); });
    return listing;
}

bool PersistentCacheManager::removeCachedDataForHashedString(std::string_view fileName) {
    if (!isPlainFileName(fileName) || fileName == accessDatesFileName_) return false;
    if (!files()->removeItemAtPath_error(joinPath(dataPath(), fileName))) return false;
    std::lock_guard lock(mutex_);
    dates_.erase(std::string(fileName));
    return true;
}

std::optional<uint64_t> PersistentCacheManager::freeSpace() const {
    FreeSpaceProvider provider;
    {
        std::lock_guard lock(mutex_);
        provider = freeSpaceProvider_;
    }
    const std::string path = dataPath();
    if (provider) return provider(path);
    auto attributes = files()->attributesOfFileSystemForPath_error(path);
    if (!attributes || !(*attributes)[NSFileSystemFreeSize].isNumber()) return std::nullopt;
    const int64_t free = (*attributes)[NSFileSystemFreeSize].integerValue();
    return free > 0 ? static_cast<uint64_t>(free) : 0;
}

bool PersistentCacheManager::clearCacheForData(uint64_t length) {
    const uint64_t need = length * kRoomFactor;
    auto free = freeSpace();
    if (!free) return false;
    if (*free > need) return true;

    auto names = cacheFileNames();
    if (names && !names->empty()) {
        // Least recently used first; files without a date (never used this run) before all others.
        {
            std::lock_guard lock(mutex_);
            auto used = [this](const std::string& name) {
                auto it = dates_.find(name);
                return it == dates_.end() ? NSDate::distantPast() : it->second;
            };
            std::stable_sort(names->begin(), names->end(),
                             [&](const std::string& a, const std::string& b) { return used(a) < used(b); });
        }
        for (const std::string& name : *names) {
            free = freeSpace();
            if (!free || *free > need) break;
            removeCachedDataForHashedString(name);
        }
    }
    free = freeSpace();
    return free && *free > need;
}

void PersistentCacheManager::clearOutdatedFiles() {
    const NSDate cutoff = NSDate::date().dateByAddingTimeInterval(-kOutdatedAfterSeconds);
    std::vector<std::string> outdated;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, date] : dates_) {
            if (date < cutoff) outdated.push_back(name);
        }
    }
    for (const std::string& name : outdated) removeCachedDataForHashedString(name);
    if (!outdated.empty()) saveAndFinish();
}

void PersistentCacheManager::syncDateAccessedDictionaryWithExistingFiles() {
    auto names = cacheFileNames();
    if (!names) return;
    const NSDate now = NSDate::date();
    std::lock_guard lock(mutex_);
    std::map<std::string, NSDate> reconciled;
    for (const std::string& name : *names) {
        auto it = dates_.find(name);
        reconciled.emplace(name, it == dates_.end() ? now : it->second);
    }
    dates_ = std::move(reconciled);
}

bool PersistentCacheManager::saveAndFinish() {
    Value::Dictionary saved;
    {
        std::lock_guard lock(mutex_);
        saved.reserve(dates_.size());
        for (const auto& [name, date] : dates_) saved.set(name, Value(date));
    }
    return NSPropertyListSerialization::writePropertyList_toFile_format_error(Value(std::move(saved)),
                                                                              accessDatesPath());
}

// ---- Archives ---------------------------------------------------------------------------------

std::optional<std::string> PersistentCacheManager::archiveFilePath(std::string_view fileName) const {
    if (!isPlainFileName(fileName)) return std::nullopt;
    return joinPath(archivePath(), fileName);
}

bool PersistentCacheManager::archiveArray_intoFile(const Value& array, std::string_view fileName) {
    auto path = archiveFilePath(fileName);
    if (!path) return false;
    // Replaced atomically, made durable later with other cache files (the list can be fetched again).
    const Value::Data archive = NSKeyedArchiver::archivedDataWithRootObject(array);
    if (!archive.empty()) {
        // A list that has not changed since it was archived leaves its file alone: the lists change a
        // few times a day and are archived again at every visit, and replacing a file costs its rename
        // and the file system's write-back of the new copy, for the same bytes.
        if (fileHolds(*path, archive)) return true;
        if (NSData::writeToFile_atomicallySyncingLater(archive, *path)) return true;
    }
    // An archive that could not be made must not leave the previous list standing in for it.
    files()->removeItemAtPath_error(*path);
    return false;
}

Value PersistentCacheManager::archivedArrayForFilename(std::string_view fileName) const {
    auto path = archiveFilePath(fileName);
    if (!path || !files()->fileExistsAtPath(*path)) return Value();
    Value root = NSKeyedUnarchiver::unarchiveObjectWithFile(*path);
    return root.isArray() ? root : Value();
}

bool PersistentCacheManager::archivedArrayExistsInFile(std::string_view fileName) const {
    auto path = archiveFilePath(fileName);
    return path && files()->fileExistsAtPath(*path);
}

// ---- Fields -----------------------------------------------------------------------------------

std::string PersistentCacheManager::dataPath() const {
    std::lock_guard lock(mutex_);
    return dataPath_;
}

void PersistentCacheManager::setDataPath(std::string path) {
    std::lock_guard lock(mutex_);
    dataPath_ = std::move(path);
}

std::string PersistentCacheManager::archivePath() const {
    std::lock_guard lock(mutex_);
    return archivePath_;
}

void PersistentCacheManager::setArchivePath(std::string path) {
    std::lock_guard lock(mutex_);
    archivePath_ = std::move(path);
}

std::map<std::string, NSDate> PersistentCacheManager::dateAccessedDictionary() const {
    std::lock_guard lock(mutex_);
    return dates_;
}

void PersistentCacheManager::setDateAccessedDictionary(std::map<std::string, NSDate> dates) {
    std::lock_guard lock(mutex_);
    dates_ = std::move(dates);
}

std::string PersistentCacheManager::accessDatesPath() const {
    std::lock_guard lock(mutex_);
    return joinPath(dataPath_, accessDatesFileName_);
}

void PersistentCacheManager::setFreeSpaceProvider(FreeSpaceProvider provider) {
    std::lock_guard lock(mutex_);
    freeSpaceProvider_ = std::move(provider);
}
