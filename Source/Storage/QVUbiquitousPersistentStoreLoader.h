#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CoreData/NSPersistentStore.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"

// Where one SQLite store lives and how it joins a coordinator: its file, the cloud container behind a
// ubiquitous store and the store options. An add that fails over an existing file that fails SQLite's
// integrity check (or is no database) moves the file aside and tries once more; a busy, full or otherwise
// whole file stays where it is and the add fails. When the store cannot be added,
// addPersistentStore...includeUbiquitousOptions raises (with the add's error in the exception's user
// info) rather than let the program run on without its data.
//
// Store file: unless given one, <documents>/storeFiles/<storeName>_<identifier>.sqlite. A file moved
// aside keeps its name and gains ".<seconds since 2001>.bak" (its -wal and -shm companions move with it,
// so a fresh store never replays the old file's journal).
class QVUbiquitousPersistentStoreLoader : public NSObject {
public:
    // initWithIdentifier: the second half of the store file's name ("local" for a provider's own).
    explicit QVUbiquitousPersistentStoreLoader(std::string identifier);
    // initWithPersistentStoreURL: a store at a file of the caller's (an export or scratch store).
    explicit QVUbiquitousPersistentStoreLoader(std::shared_ptr<NSURL> persistentStoreURL);
    // A loader needs an identifier or a URL: this raises NSGenericException.
    QVUbiquitousPersistentStoreLoader();

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<NSURL>& persistentStoreURL() const { return persistentStoreURL_; }
    void setPersistentStoreURL(std::shared_ptr<NSURL> url) { persistentStoreURL_ = std::move(url); }
    const std::optional<std::string>& storeName() const { return storeName_; }
    void setStoreName(std::optional<std::string> name) { storeName_ = std::move(name); }
    const std::optional<std::string>& managedObjectModelName() const { return managedObjectModelName_; }
    void setManagedObjectModelName(std::optional<std::string> name) { managedObjectModelName_ = std::move(name); }
    bool isUbiquitous() const { return isUbiquitous_; }
    void setIsUbiquitous(bool ubiquitous) { isUbiquitous_ = ubiquitous; }
    const std::optional<std::string>& ubiquitousStoreIdentifier() const { return ubiquitousStoreIdentifier_; }
    void setUbiquitousStoreIdentifier(std::optional<std::string> identifier) { ubiquitousStoreIdentifier_ = std::move(identifier); }
    const std::optional<std::string>& ubiquitousContentName() const { return ubiquitousContentName_; }
    void setUbiquitousContentName(std::optional<std::string> name) { ubiquitousContentName_ = std::move(name); }
    const std::optional<std::string>& ubiquitousPeerIDOverride() const { return ubiquitousPeerIDOverride_; }
    void setUbiquitousPeerIDOverride(std::optional<std::string> peer) { ubiquitousPeerIDOverride_ = std::move(peer); }

    // How long an add waits for another process's write lock on the store, in seconds (the store's own
    // default when not set); passed as the store option "NSPersistentStoreTimeoutOption".
    const std::optional<double>& storeTimeout() const { return storeTimeout_; }
    void setStoreTimeout(std::optional<double> seconds) { storeTimeout_ = seconds; }
    // Whether the store is only read (NSReadOnlyPersistentStoreOption): nothing is written to it,
    // not even to make or migrate it, and a store that cannot be read is never moved aside.
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // The explicit URL, or the computed one (kept from then on); creates the "storeFiles" folder.
    std::shared_ptr<NSURL> storeURL();
    bool storeFileExists();
    // Removes the store file and its companions; a removal that fails (or a look at the file that does)
    // is logged and leaves them. No store file is nothing to delete.
    void deletePersistentStore();

    // The cloud container: null without a store identifier; the account's container when ubiquitous
    // (null when signed out); otherwise the device's local stand-in folder,
    // "/var/mobile/Media/Books/Ubiquity/Library/Mobile Documents/<identifier with "~" for ".">".
    std::shared_ptr<NSURL> ubiquitousContainerURL() const;
    // Where the container's files really are on this machine: the container itself when ubiquitous,
    // else the device folder placed under the user's data folder (see containerFileURLForDeviceURL).
    std::shared_ptr<NSURL> ubiquitousContainerFileURL() const;
    // A device path ("/var/mobile/...") mapped under <XDG data>/moviebrowser/Device; any other URL as is.
    static std::shared_ptr<NSURL> containerFileURLForDeviceURL(const std::shared_ptr<NSURL>& url);

    // Migration and inference always; with ubiquitous options asked for (release 5.0 on, a content
    // name and a store identifier) the content name, the container and the peer override.
    Value storeOptionsIncludingUbiquitousOptions(bool includeUbiquitousOptions) const;

    // Never null: raises NSGenericException when the store cannot be added even after moving the file aside.
    NSPersistentStoreRef addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(
        const NSPersistentStoreCoordinatorRef& coordinator, bool includeUbiquitousOptions);
    // The store, or null (with the add's error) after the one move-aside retry.
    NSPersistentStoreRef addPersistentStoreToPersistentStoreCoordinator_withType_configuration_URL_options(
        const NSPersistentStoreCoordinatorRef& coordinator, const std::string& type, const std::string& configuration,
        const std::shared_ptr<NSURL>& url, const Value& options, NSError* error = nullptr);

    // Set only while the add after a move-aside runs: a file still there then is not moved twice.
    // Cleared afterwards whatever the outcome, so a later add may move a file aside again.
    bool didRetryAddPersistentStore() const { return didRetryAdd_; }

private:
    std::string identifier_;
    std::shared_ptr<NSURL> persistentStoreURL_;
    std::optional<std::string> storeName_, managedObjectModelName_;
    bool isUbiquitous_ = false;
    std::optional<std::string> ubiquitousStoreIdentifier_, ubiquitousContentName_, ubiquitousPeerIDOverride_;
    bool didRetryAdd_ = false;
    std::optional<double> storeTimeout_;
    bool readOnly_ = false;
};
using QVUbiquitousPersistentStoreLoaderRef = std::shared_ptr<QVUbiquitousPersistentStoreLoader>;
