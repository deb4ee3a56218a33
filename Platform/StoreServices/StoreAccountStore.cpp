#include "StoreServices/StoreAccountStore.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSURL.h"
#include "ObjC/ObjCClass.h"
#include "System/FileCalls.h"

OBJC_REGISTER_CLASS(StoreAccountStore, NSObject);

namespace {

constexpr char kIdentifierKey[] = "UniqueIdentifier";
constexpr char kNameKey[] = "AccountName";
constexpr char kSecretKey[] = "Secret";
constexpr char kServerKey[] = "Server";

NSError fileError(const std::string& path, int code) {
    return NSError::errorWithDescription(NSCocoaErrorDomain, NSPropertyListSerialization::kFileWriteUnknownError,
                                         "Cannot write " + path + ": " + std::strerror(code));
}

// The file is made readable by the user alone, so the secret is never readable by others, not even for
// a moment. Only a regular file is replaced: a folder, a device, a pipe or a socket at the path is
// refused and left as it is.
bool writePrivately(const Value::Data& bytes, const std::string& path, NSError* error) {
    // A folder that could not be made is said by the write.
    NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
        std::filesystem::path(path).parent_path().string(), true, {}, nullptr);
    NSError writeError;
    if (NSData::writeToFile_privately(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, &writeError))
        return true;
    if (error) {
        const std::string cause = NSData::isRefusal(writeError) ? "it is not a regular file" : writeError.localizedDescription();
        *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPropertyListSerialization::kFileWriteUnknownError,
                                               "Cannot write " + path + ": " + cause);
    }
    return false;
}

}  // namespace

std::shared_ptr<StoreAccountStore> StoreAccountStore::defaultStore() {
    static const auto* store = new std::shared_ptr<StoreAccountStore>(std::make_shared<StoreAccountStore>());
    return *store;
}

StoreAccountStore::StoreAccountStore(std::string path) : path_(std::move(path)) {}

std::string StoreAccountStore::path() const {
    if (!path_.empty()) return path_;
    return NSApplicationDirectories::preferences() + "/" + kFileName;
}

StoreAccountStore::Reading StoreAccountStore::readAccount() const {
    // The sync engine asks several times a request; the file changes only by a sign-in or sign-out,
    // which replace it whole (a new file renamed over it). So a file that is the one read last time
    // (same node, size and modification time) is not read and parsed again.
    const std::string file = path();
    struct stat info {};
    const bool exists = FileCalls::stat(file, &info) == 0;
    const FileIdentity identity{file, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                                static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
                                static_cast<int64_t>(info.st_mtim.tv_nsec)};
    if (exists) {
        std::lock_guard lock(readMutex_);
        if (lastRead_ && lastRead_->first == identity) return lastRead_->second;
    }
    Reading reading = parseAccount(file);
    std::lock_guard lock(readMutex_);
    // A read that failed is not remembered: the next one tries the file again.
    if (exists && reading.state != Reading::State::unread) {
        lastRead_.emplace(identity, reading);
    } else {
        lastRead_.reset();
    }
    return reading;
}

StoreAccountStore::Reading StoreAccountStore::parseAccount(const std::string& file) {
    Reading reading;
    const auto data = NSData::dataWithContentsOfRegularFile(file, kMaximumFileLength, &reading.error);
    if (!data && NSData::isRefusal(reading.error)) {
        // A regular file over the limit is no account's: damaged. Anything else someone put in its
        // place is refused, and left where it is.
        struct stat info {};
        const bool regular = FileCalls::stat(file, &info) == 0 && S_ISREG(info.st_mode);
        NSLog("The store account file %@ is unreadable: %@", file, reading.error.localizedDescription());
        reading.state = regular ? Reading::State::damaged : Reading::State::refused;
        return reading;
    }
    if (!data) {
        // No descriptor left or an I/O error says nothing of the account.
        if (reading.error.code != NSPropertyListSerialization::kFileReadNoSuchFileError) {
            reading.state = Reading::State::unread;
            NSLog("Cannot read the store account file %@: %@", file, reading.error.localizedDescription());
        }
        return reading;
    }
    reading.state = Reading::State::damaged;
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(*data);
    if (!plist || !plist->isDictionary()) return reading;
    const Value& identifier = (*plist)[kIdentifierKey];
    const Value& name = (*plist)[kNameKey];
    if (!identifier.isInteger() || !name.isString()) return reading;
    StoreAccount account;
    account.uniqueIdentifier = identifier.unsignedValue();
    account.accountName = *name.asString();
    account.secret = (*plist)[kSecretKey].stringValue();
    account.server = (*plist)[kServerKey].stringValue();
    reading.state = Reading::State::account;
    reading.account = std::move(account);
    return reading;
}

void StoreAccountStore::noteAccount(const std::optional<StoreAccount>& account) {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = seen_ && lastSeen_ != account;
        seen_ = true;
        lastSeen_ = account;
    }
    if (changed) {
        NSNotificationCenter::defaultCenter()->postNotificationName_object(
            StoreAccountStoreActiveAccountDidChangeNotification, shared_from_this());
    }
}

std::optional<StoreAccount> StoreAccountStore::activeAccount() {
    std::optional<StoreAccount> account;
    readActiveAccount(account);
    return account;
}

bool StoreAccountStore::readActiveAccount(std::optional<StoreAccount>& account, NSError* error) {
    Reading reading = readAccount();
    if (reading.state == Reading::State::unread) {
        // Nothing learnt: no change to note.
        if (error) *error = reading.error;
        return false;
    }
    account = std::move(reading.account);
    noteAccount(account);
    return true;
}

bool StoreAccountStore::keepDamagedFileAside(const std::string& file, NSError* error) const {
    const Reading reading = parseAccount(file);
    if (reading.state == Reading::State::unread) {
        // It could be a damaged file, which the write would lose: nothing is written over it.
        if (error) {
            *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPropertyListSerialization::kFileWriteUnknownError,
                                                   "Cannot write " + file + ": the file there cannot be read (" +
                                                       reading.error.localizedDescription() + ")");
        }
        return false;
    }
    if (reading.state != Reading::State::damaged) return true;
    const auto aside = FileCalls::moveAside(file, file + ".corrupt");
    if (!aside) {
        const int failure = errno;
        if (FileCalls::isAbsence(failure)) return true;  // removed meanwhile
        if (error) *error = fileError(file, failure);
        return false;
    }
    NSLog("The store account file %@ was damaged; moved to %@", file, *aside);
    return true;
}

bool StoreAccountStore::setActiveAccount(const std::optional<StoreAccount>& account, NSError* error) {
    const std::string file = path();
    if (!keepDamagedFileAside(file, error)) return false;
    if (!account) {
        if (FileCalls::unlink(file) != 0 && !FileCalls::isAbsence(errno)) {
            const int failure = errno;
            if (error) *error = fileError(file, failure);
            return false;
        }
    } else {
        Value plist = Value::dictionary({{kIdentifierKey, Value(account->uniqueIdentifier)},
                                         {kNameKey, account->accountName},
                                         {kSecretKey, account->secret},
                                         {kServerKey, account->server}});
        auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
            plist, NSPropertyListXMLFormat_v1_0, 0, error);
        if (!bytes || !writePrivately(*bytes, file, error)) return false;
    }
    noteAccount(account);
    return true;
}

std::string StoreAccount::serverOrigin(const std::string& text) {
    auto url = NSURL::URLWithString(text);
    if (!url || !url->host() || url->host()->empty()) return {};
    auto lower = [](std::string value) {
        for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return value;
    };
    const std::string scheme = lower(url->scheme().value_or(""));
    const int port = url->port().value_or(scheme == "https" ? 443 : 80);
    return scheme + "://" + lower(*url->host()) + ":" + std::to_string(port);
}

bool StoreAccount::isSignedInTo(const std::string& url) const {
    if (server.empty()) return true;
    const std::string origin = serverOrigin(server);
    return !origin.empty() && origin == serverOrigin(url);
}
