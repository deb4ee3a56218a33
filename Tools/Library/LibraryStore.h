#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"

// The library-browser's own store of a folder's books (SQLite, outside the folder): one "Book" per
// file (title, author, identifier, file name, cover image, shelf position) and one "Removed" per identifier the
// user deleted, so a later scan leaves it out. Deleting never touches the book's file.
class LibraryStore {
public:
    // A store directory that keeps nothing on disk (for pictures of the screens).
    static constexpr const char* InMemory = ":memory:";
    // The store for the folder, kept under `storeDirectory` (the application-support folder when empty).
    static std::unique_ptr<LibraryStore> open(const std::string& folder, std::string storeDirectory, std::string* error);

    const NSManagedObjectContextRef& context() const { return context_; }
    const std::string& folder() const { return folder_; }
    const std::string& storePath() const { return storePath_; }

    struct Entry {
        std::string identifier;
        std::string file;  // relative to the folder
        std::string title;
        std::string author;
        std::string cover = {};  // the book's own cover image (a path), empty for a drawn one
    };
    // Adds what is new (after the books there are), refreshes titles and authors, and drops the
    // books whose files are gone. Answers how many were added; nullopt with the reason, changing
    // nothing, when the store cannot be read (a failed read is never a store without books).
    std::optional<size_t> merge(const std::vector<Entry>& found, std::string* error = nullptr);
    // The two halves of a merge, for a scan that reports its books as it reads them: add adds and
    // refreshes (never drops; books the user removed stay out), keepOnly drops every book whose
    // identifier is not among `identifiers`. Each changes nothing when the store cannot be read, and
    // fails with the reason when the change cannot be saved.
    std::optional<size_t> add(const std::vector<Entry>& found, std::string* error = nullptr);
    bool keepOnly(const std::set<std::string>& identifiers, std::string* error = nullptr);
    // The books in shelf order; empty, with the reason, when the store cannot be read.
    std::vector<NSManagedObjectRef> books(std::string* error = nullptr) const;
    // Removes the books from the library (their files stay) and remembers their identifiers.
    void remove(const std::set<NSManagedObjectRef>& books);
    // Moves the book at `from` (in shelf order) to `to`; the others close up.
    void move(size_t from, size_t to);
    // Saves the changes; false with the store's reason ("no space left on device").
    bool save(std::string* error = nullptr);

private:
    std::optional<std::set<std::string>> removedIdentifiers(std::string* error) const;
    // Every object of the entity (books in shelf order); nullopt with the reason when the read fails.
    std::optional<std::vector<NSManagedObjectRef>> fetchAll(const std::string& entity, std::string* error) const;

    std::string folder_, storePath_;
    NSManagedObjectContextRef context_;
};
