/*
 * Keeps a folder's books as managed objects in one store per folder and brings them in line with
 * what a scan found. open resolves the folder, builds the model and coordinator and leaves behind
 * a single context through which the other methods read and change the store. Reads go through
 * fetchAll, which tells a failed read from an empty store, so that add and keepOnly stop before
 * changing anything. Books are matched by identifier and shelved by position; a Removed mark left
 * by remove makes add pass over that identifier from then on.
 */
#include "Library/LibraryStore.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "CommonCrypto/CommonDigest.h"
#include "System/FileCalls.h"

namespace fs = std::filesystem;

namespace {

// Each byte gives two lowercase digits, high half first (0x3f becomes "3f"), so the 16 bytes
// become 32 characters. A path turned into this has no slashes left and can serve as a file name.
std::string md5Hex(const std::string& text) {
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5(text.data(), static_cast<CC_LONG>(text.size()), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

// The names here are the keys that the methods below pass to valueForKey and setValue_forKey, so
// the two must change together. Removed holds its own copy of the identifier because the Book it
// came from is deleted.
NSManagedObjectModelRef libraryModel() {
    return std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{
        std::make_shared<NSEntityDescription>(
            "Book", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("title", NSStringAttributeType),
                                                        NSAttributeDescription::attribute("author", NSStringAttributeType),
                                                        NSAttributeDescription::attribute("identifier", NSStringAttributeType),
                                                        NSAttributeDescription::attribute("file", NSStringAttributeType),
                                                        NSAttributeDescription::attribute("cover", NSStringAttributeType),
                                                        NSAttributeDescription::attribute("position", NSInteger64AttributeType)}),
        std::make_shared<NSEntityDescription>(
            "Removed", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("identifier", NSStringAttributeType)}),
    });
}

}  // namespace

std::unique_ptr<LibraryStore> LibraryStore::open(const std::string& folder, std::string storeDirectory, std::string* error) {
    std::error_code ec;
    // Links and dot segments are resolved first, since the store is named by this path's digest:
    // "books" and "./books" must lead to the same store.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    // When resolving the path failed, is_directory is not called, so ec still holds that first
    // error for the message below.
    const bool isFolder = !ec && fs::is_directory(absolute, ec);
    if (!isFolder) {
        // A look that failed says nothing of the folder.
        if (error) *error = ec && !FileCalls::isAbsence(ec.value()) ? "cannot look at " + folder + ": " + ec.message() : "not a folder: " + folder;
        return nullptr;
    }
    const bool inMemory = storeDirectory == LibraryStore::InMemory;
    // The in-memory name is not empty, so it never takes this default.
    if (storeDirectory.empty()) {
        auto support = NSSearchPathForDirectoriesInDomains(NSApplicationSupportDirectory, NSUserDomainMask, true);
        storeDirectory = (support.empty() ? fs::temp_directory_path().string() : support.front()) + "/library-browser";
    }
    // Without the test, the in-memory name would be created as a real directory.
    if (!inMemory) NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(storeDirectory, true, {}, nullptr);
    auto store = std::make_unique<LibraryStore>();
    store->folder_ = absolute.string();
    // One store per folder, named by its path's digest.
    store->storePath_ = storeDirectory + "/" +
                        md5Hex(store->folder_) + ".sqlite";
    auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(libraryModel());
    NSError openError;
    // Cleared before the store is added, so an in-memory store gets no path and storePath()
    // answers an empty string for it.
    if (inMemory) store->storePath_.clear();
    if (!coordinator->addPersistentStoreWithType_configuration_URL_options_error(inMemory ? NSInMemoryStoreType : NSSQLiteStoreType, "",
                                                                                 store->storePath_, {}, &openError)) {
        if (error) *error = "cannot open the library store " + store->storePath_ + ": " + openError.localizedDescription();
        return nullptr;
    }
    // The context is made only once the coordinator has its store, so a caller never gets a
    // LibraryStore that has nothing to read from.
    store->context_ = std::make_shared<NSManagedObjectContext>();
    store->context_->setPersistentStoreCoordinator(coordinator);
    return store;
}

std::optional<std::vector<NSManagedObjectRef>> LibraryStore::fetchAll(const std::string& entity, std::string* error) const {
    NSFetchRequest request(entity);
    // Removed has no position to sort by; its order does not matter, as removedIdentifiers puts
    // the objects into a set.
    if (entity == "Book") request.setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("position", true)});
    // Every value in the one read: a fault fired later reads again, and a read that failed there
    // would be a book without an identifier, taken for a new one.
    request.setReturnsObjectsAsFaults(false);
    NSError failure;
    auto objects = context_->executeFetchRequest_error(request, &failure);
    if (!objects && error) *error = "cannot read the library store " + storePath_ + ": " + failure.localizedDescription();
    return objects;
}

std::optional<std::set<std::string>> LibraryStore::removedIdentifiers(std::string* error) const {
    const auto removed = fetchAll("Removed", error);
    if (!removed) return std::nullopt;
    std::set<std::string> ids;
    for (const auto& r : *removed) ids.insert(r->valueForKey("identifier").stringValue());
    return ids;
}

// The entries must come from a scan that read the whole folder, because a stored book missing from
// them is deleted, and an empty list deletes them all. add has saved before keepOnly starts, so
// nothing is dropped when the new books could not be stored.
std::optional<size_t> LibraryStore::merge(const std::vector<Entry>& found, std::string* error) {
    const auto added = add(found, error);
    if (!added) return std::nullopt;
    std::set<std::string> identifiers;
    for (const auto& e : found) identifiers.insert(e.identifier);
    if (!keepOnly(identifiers, error)) return std::nullopt;
    return added;
}

std::optional<size_t> LibraryStore::add(const std::vector<Entry>& found, std::string* error) {
    // What the store knows is read whole before anything changes: a read that fails adds nothing.
    const auto removed = removedIdentifiers(error);
    if (!removed) return std::nullopt;
    const auto known = fetchAll("Book", error);
    if (!known) return std::nullopt;
    std::map<std::string, NSManagedObjectRef> byIdentifier;
    // One past the highest position rather than the number of books, since keepOnly leaves gaps:
    // with positions 0, 1 and 5 the next new book gets 6, where the count would give 3 and shelve
    // it before the last. An empty store starts at 0.
    int64_t next = 0;
    for (const auto& book : *known) {
        byIdentifier[book->valueForKey("identifier").stringValue()] = book;
        next = std::max(next, book->valueForKey("position").integerValue() + 1);
    }
    size_t added = 0;
    for (const auto& e : found) {
        if (removed->count(e.identifier)) continue;
        // A reference into the map: an unknown identifier gets a null slot, which the new book
        // then fills. A second entry with the same identifier therefore finds that book and
        // refreshes it, so two files sharing an identifier make one Book, counted once, with the
        // later file's name.
        NSManagedObjectRef& book = byIdentifier[e.identifier];
        if (!book) {
            book = context_->insertNewObjectForEntityForName("Book");
            book->setValue_forKey(e.identifier, "identifier");
            book->setValue_forKey(Value(next++), "position");
            ++added;
        }
        // Only what changed, so that an unchanged book is not redrawn.
        auto refresh = [&](const char* key, const std::string& value) {
            if (book->valueForKey(key).stringValue() != value) book->setValue_forKey(value, key);
        };
        refresh("title", e.title);
        refresh("author", e.author);
        refresh("file", e.file);
        refresh("cover", e.cover);
    }
    // Books said to be added are books stored.
    if (!save(error)) return std::nullopt;
    return added;
}

// Leaves no Removed mark, unlike remove: a book whose file comes back is added again by a later
// scan, at the end of the shelf.
bool LibraryStore::keepOnly(const std::set<std::string>& identifiers, std::string* error) {
    const auto known = fetchAll("Book", error);
    if (!known) return false;
    bool changed = false;
    for (const auto& book : *known) {
        if (identifiers.count(book->valueForKey("identifier").stringValue())) continue;
        context_->deleteObject(book);
        changed = true;
    }
    return !changed || save(error);
}

std::vector<NSManagedObjectRef> LibraryStore::books(std::string* error) const {
    return fetchAll("Book", error).value_or(std::vector<NSManagedObjectRef>{});
}

// The identifier is copied to the mark before its book is deleted, and one save after the loop
// stores the marks and deletions together.
void LibraryStore::remove(const std::set<NSManagedObjectRef>& books) {
    for (const auto& book : books) {
        auto mark = context_->insertNewObjectForEntityForName("Removed");
        mark->setValue_forKey(book->valueForKey("identifier"), "identifier");
        context_->deleteObject(book);
    }
    save();
}

void LibraryStore::move(size_t from, size_t to) {
    auto all = books();
    // Also covers an empty shelf, which is what books() answers after a failed read.
    if (from >= all.size() || to >= all.size() || from == to) return;
    auto moving = all[from];
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(from));
    // The target counts places after the book was taken out: with A B C D, moving 0 to 2 gives B C
    // A D, and moving 0 to 3 inserts at the very end of the three left.
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(to), moving);
    // Renumbers from 0, which also closes gaps left by deletions, and writes only positions that
    // differ: in the move from 0 to 2 above, D keeps its 3 and is not touched.
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->valueForKey("position").integerValue() != static_cast<int64_t>(i)) all[i]->setValue_forKey(Value(static_cast<int64_t>(i)), "position");
    }
    save();
}

bool LibraryStore::save(std::string* error) {
    NSError failure;
    if (context_->save(&failure)) return true;
    if (error) *error = "cannot save the library store " + storePath_ + ": " + failure.localizedDescription();
    return false;
}
