#include "Storage/QVUbiquitousPersistentStoreLoader.h"

#include <sqlite3.h>

#include <cmath>

#include "CoreData/FileCallsVFS.h"
#include "CoreData/NSSQLiteStore.h"
#include "CoreData/SQLiteConnection.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUbiquitySettings.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVUbiquitousPersistentStoreLoader, NSObject);

namespace {

constexpr char kDeviceRoot[] = "/var/mobile/";
constexpr char kLocalContainerFolder[] = "/var/mobile/Media/Books";

std::string loaderTextOrNull(const std::optional<std::string>& text) { return text ? *text : std::string("(null)"); }

// SQLite keeps a store's journal beside it; the journal moves with the file it belongs to.
void moveCompanions(const std::string& from, const std::string& to) {
    const auto manager = NSFileManager::defaultManager();
    for (const char* suffix : {"-wal", "-shm"}) {
        if (manager->fileExistsAtPath(from + suffix)) manager->moveItemAtPath_toPath_error(from + suffix, to + suffix);
    }
}

enum class StoreFileCondition { Damaged, Sound, Unknown };

// Whether the file at path is a damaged database. Only SQLite's own verdict counts: the file is not
// a database, or its integrity check finds a fault. A file that is busy (another process holds its
// write lock), on a full disk or unreadable is Unknown: it may hold every one of the user's records,
// so nothing may replace it.
StoreFileCondition conditionOfStoreFile(const std::string& path, std::string* finding) {
    const uint64_t failedBefore = FileCallsVFS::failedCalls();
    // No SQLITE_OPEN_CREATE: the check never makes a file, and it reads only.
    sqlite3* db = SQLiteConnection::openHandle(path, SQLITE_OPEN_READWRITE, finding);
    // SQLite reads no more than the file's name when it opens it: what cannot be opened is not
    // known to be damaged.
    if (!db) return StoreFileCondition::Unknown;
    int rc = SQLITE_OK;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 1000);
    StoreFileCondition condition = StoreFileCondition::Unknown;
    sqlite3_stmt* statement = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        *finding = text ? text : "";
        condition = *finding == "ok" ? StoreFileCondition::Sound : StoreFileCondition::Damaged;
    } else {
        *finding = sqlite3_errmsg(db);
        if (SQLiteConnection::isDamageCode(rc)) condition = StoreFileCondition::Damaged;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // SQLite's check names a page it could not read as a fault of the file: a verdict reached while
    // reads failed (a failing disk, no descriptor left) says nothing of the file.
    if (condition == StoreFileCondition::Damaged && FileCallsVFS::failedCalls() != failedBefore) {
        *finding = "the check could not read the whole file: " + *finding;
        condition = StoreFileCondition::Unknown;
    }
    return condition;
}

}  // namespace

QVUbiquitousPersistentStoreLoader::QVUbiquitousPersistentStoreLoader(std::string identifier)
    : identifier_(std::move(identifier)) {}

QVUbiquitousPersistentStoreLoader::QVUbiquitousPersistentStoreLoader(std::shared_ptr<NSURL> persistentStoreURL)
    : persistentStoreURL_(std::move(persistentStoreURL)) {}

QVUbiquitousPersistentStoreLoader::QVUbiquitousPersistentStoreLoader() {
    NSException::raise(NSGenericException,
                       "Please use one of the defaultInitializers {initWithIdentifier:} or {initWithPersistentStoreURL:}");
}

std::shared_ptr<NSURL> QVUbiquitousPersistentStoreLoader::storeURL() {
    if (persistentStoreURL_) return persistentStoreURL_;
    const std::string folder = NSString::stringByAppendingPathComponent(NSApplicationDirectories::documents(), "storeFiles");
    NSError error;
    if (!NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(folder, true, Value(),
                                                                                                       &error)) {
        QV_LOG("Failed to create storeContainerURL: %@ error: %@", NSURL::fileURLWithPath(folder)->absoluteString(),
               error.localizedDescription());
    }
    const std::string name = NSString::stringWithFormat("%@_%@.sqlite", loaderTextOrNull(storeName_), identifier_);
    persistentStoreURL_ = NSURL::fileURLWithPath(NSString::stringByAppendingPathComponent(folder, name));
    return persistentStoreURL_;
}

bool QVUbiquitousPersistentStoreLoader::storeFileExists() {
    return NSFileManager::defaultManager()->fileExistsAtPath(storeURL()->path());
}

void QVUbiquitousPersistentStoreLoader::deletePersistentStore() {
    const std::string path = storeURL()->path();
    const auto manager = NSFileManager::defaultManager();
    NSError error;
    if (!manager->removeItemAtPath_error(path, &error)) {
        // No store is nothing to delete; a removal that failed, or a look at the store that did, is said.
        if (error.code != NSFileNoSuchFileError) QV_LOG("Failed to delete PersistentStore %@", error.localizedDescription());
        return;
    }
    for (const char* suffix : {"-wal", "-shm"}) manager->removeItemAtPath_error(path + suffix);
}

std::shared_ptr<NSURL> QVUbiquitousPersistentStoreLoader::ubiquitousContainerURL() const {
    if (!ubiquitousStoreIdentifier_) return nullptr;
    if (isUbiquitous_) {
        const std::string path = NSUbiquitySettings::ubiquityContainerPathForIdentifier(*ubiquitousStoreIdentifier_);
        if (path.empty() ||
            !NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(path, true, Value()))
            return nullptr;
        return NSURL::fileURLWithPath_isDirectory(path, true);
    }
    std::string name = *ubiquitousStoreIdentifier_;
    for (char& c : name)
        if (c == '.') c = '~';
    return NSURL::fileURLWithPath_isDirectory(kLocalContainerFolder, true)
        ->URLByAppendingPathComponent("Ubiquity/Library/Mobile Documents")
        ->URLByAppendingPathComponent(name);
}

std::shared_ptr<NSURL> QVUbiquitousPersistentStoreLoader::containerFileURLForDeviceURL(const std::shared_ptr<NSURL>& url) {
    if (!url || !url->isFileURL()) return url;
    const std::string path = url->path();
    if (path.rfind(kDeviceRoot, 0) != 0) return url;
    const std::string dataFolder = NSString::stringByDeletingLastPathComponent(NSApplicationDirectories::documents());
    return NSURL::fileURLWithPath(dataFolder + "/Device/" + path.substr(sizeof kDeviceRoot - 1));
}

std::shared_ptr<NSURL> QVUbiquitousPersistentStoreLoader::ubiquitousContainerFileURL() const {
    return containerFileURLForDeviceURL(ubiquitousContainerURL());
}

Value QVUbiquitousPersistentStoreLoader::storeOptionsIncludingUbiquitousOptions(bool includeUbiquitousOptions) const {
    Value options = Value::dictionary({{NSMigratePersistentStoresAutomaticallyOption, true},
                                       {NSInferMappingModelAutomaticallyOption, true}});
    if (isWrenloOrLater() && ubiquitousContentName_ && includeUbiquitousOptions && ubiquitousStoreIdentifier_) {
        options.set(NSPersistentStoreUbiquitousContentNameKey, *ubiquitousContentName_);
        const auto container = ubiquitousContainerFileURL();
        if (container) options.set(NSPersistentStoreUbiquitousContentURLKey, container->absoluteString());
        if (ubiquitousPeerIDOverride_) options.set("NSUbiquityPeerIDOverrideKey", *ubiquitousPeerIDOverride_);
    }
    if (storeTimeout_) options.set("NSPersistentStoreTimeoutOption", *storeTimeout_);
    if (readOnly_) options.set(NSReadOnlyPersistentStoreOption, true);
    return options;
}

NSPersistentStoreRef QVUbiquitousPersistentStoreLoader::addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(
    const NSPersistentStoreCoordinatorRef& coordinator, bool includeUbiquitousOptions) {
    const Value options = storeOptionsIncludingUbiquitousOptions(includeUbiquitousOptions);
    const auto url = storeURL();
    NSError error;
    auto store = addPersistentStoreToPersistentStoreCoordinator_withType_configuration_URL_options(coordinator, NSSQLiteStoreType, "",
                                                                                                 url, options, &error);
    if (store) return store;
    QV_LOG("Failed to add persistentStore at URL: %@ Error: %@ -- Crashing to avoid data loss", url->absoluteString(),
           error.localizedDescription());
    // The reason ends with the store's URL; the add's error travels in the user info (under
    // NSUnderlyingErrorKey, with SQLite's code also at the top), so that a caller can tell a busy or
    // full store (try again later) from one that cannot be made, and say why in its own words.
    Value underlying = error.userInfo.isDictionary() ? error.userInfo : Value::dictionary({});
    underlying.set("domain", error.domain);
    underlying.set("code", error.code);
    underlying.set(NSError::NSLocalizedDescriptionKey, error.localizedDescription());
    Value userInfo = Value::dictionary({});
    if (const Value& code = error.userInfo["NSSQLiteErrorDomain"]; !code.isNull()) userInfo.set("NSSQLiteErrorDomain", code);
    userInfo.set(NSError::NSUnderlyingErrorKey, std::move(underlying));
    NSException::raise(NSGenericException,
                       NSString::stringWithFormat("%@ failed to add persistentStore to PSC: %@ at URL: %@", std::string("self"),
                                                  coordinator ? coordinator->description() : std::string("(null)"),
                                                  url->absoluteString()),
                       std::move(userInfo));
}

NSPersistentStoreRef QVUbiquitousPersistentStoreLoader::addPersistentStoreToPersistentStoreCoordinator_withType_configuration_URL_options(
    const NSPersistentStoreCoordinatorRef& coordinator, const std::string& type, const std::string& configuration,
    const std::shared_ptr<NSURL>& url, const Value& options, NSError* error) {
    if (!coordinator || !url) return nullptr;
    NSError addError;
    auto store = coordinator->addPersistentStoreWithType_configuration_URL_options_error(type, configuration, url->path(), options,
                                                                                      &addError);
    if (store) return store;
    if (error) *error = addError;
    // The line's first word is the literal "self", as tools reading these logs expect; the URL says
    // which store failed.
    QV_LOG("%@ failed to add persistentStore to PSC: %@ at URL: %@ -- Error: %@", std::string("self"), coordinator->description(),
           url->absoluteString(), addError.localizedDescription());

    const auto manager = NSFileManager::defaultManager();
    const std::string path = url->path();
    if (options[NSReadOnlyPersistentStoreOption].boolValue()) return nullptr;
    if (manager->fileExistsAtPath(path)) {
        // Only a damaged file is moved aside. A store that is busy, on a full disk or written by
        // another model is whole: replacing it with an empty one would lose the user's records, so
        // the failure goes to the caller and the file stays.
        std::string finding;
        const auto condition = conditionOfStoreFile(path, &finding);
        if (condition != StoreFileCondition::Damaged) {
            QV_LOG("The existing persistentStore at URL: %@ is not damaged (%@) -- Leaving it in place", url->absoluteString(),
                   condition == StoreFileCondition::Sound ? std::string("integrity check: ok") : finding);
            return nullptr;
        }
        QV_LOG("There is an existing persistentStore that fails its integrity check (%@) -- Attempting Move and Retry", finding);
        const auto seconds = static_cast<long>(std::floor(NSDate::date().timeIntervalSinceReferenceDate()));
        const std::string backup = path + "." + NSString::stringWithFormat("%ld.bak", seconds);
        NSError moveError;
        if (!manager->moveItemAtPath_toPath_error(path, backup, &moveError)) {
            QV_LOG("Failed to move the existing persistentStore -- Bailing out -- Error: %@", moveError.localizedDescription());
            return nullptr;
        }
        moveCompanions(path, backup);
        QV_LOG("Successfully moved existing persistingStore from URL: %@ to URL: %@", url->absoluteString(),
               NSURL::fileURLWithPath(backup)->absoluteString());
        if (didRetryAdd_) {
            QV_LOG("Existing persistentStore was moved yet somehow the original file is still there -- Bailing out");
            return nullptr;
        }
        didRetryAdd_ = true;
        store = addPersistentStoreToPersistentStoreCoordinator_withType_configuration_URL_options(coordinator, type, configuration,
                                                                                                  url, options, error);
        // Cleared either way: a loader whose retry failed may move a later broken file aside again.
        didRetryAdd_ = false;
        return store;
    }

    QV_LOG("Failed to add PSC eventhough an old store didn't exist. More information to follow -- Bailing out");
    const std::string folder = NSString::stringByDeletingLastPathComponent(path);
    if (!manager->isWritableFileAtPath(folder)) {
        QV_LOG("Can't write at URL: %@. Maybe a sandboxing issue? Try reinstalling the App", url->absoluteString());
        return nullptr;
    }
    NSError attributesError;
    const auto attributes = manager->attributesOfFileSystemForPath_error(folder, &attributesError);
    if (!attributes) {
        QV_LOG("Can't get filesystem attributes -- Error: %@", attributesError.localizedDescription());
    } else {
        QV_LOG("Maybe the device is out of disk space? FileSystemAttributes: %@", attributes->description());
    }
    return nullptr;
}
