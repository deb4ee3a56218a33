#pragma once

#include <cstddef>
#include <string>

// The expanded EPUB books in the caches folder: one folder under `root` per library folder, named
// like that folder's store (the digest of its path, 32 hexadecimal digits), holding the copies of its
// EPUB files ("<DIGEST>.epub", LibraryScanner), the partial folders of expansions under way
// ("<DIGEST>.epub.partial-<PID>", EpubArchive) and a note of the library folder it belongs to
// ("library-folder": the device number of the file system the folder was on, a line break, its path).
//
// A copy of a library folder that was renamed or deleted would otherwise stay for good, so each start
// removes the folders whose library folder is gone, conservatively: only a real folder (never a link)
// with a name of the store's form and a readable note, whose library folder no longer exists while the
// nearest folder above it that does exist lies on the device the note names. A library folder on a
// disk that is not mounted (its mount point missing or empty, on another device) keeps its copies, as
// does one that cannot be looked at (no permission, an input/output error), and a folder without a note.
namespace ExpandedBookCache {
inline constexpr char kOwnerNote[] = "library-folder";

// The folder `name` under `root` for the copies of `libraryFolder`'s books: made when missing, its note
// written when it names another folder or device. Answers the folder's path.
std::string folderFor(const std::string& root, const std::string& name, const std::string& libraryFolder);

struct Tidied {
    size_t folders = 0;   // folders of library folders that are gone
    size_t partials = 0;  // abandoned partial folders
};
// At start: removes the folders under `root` whose library folder is gone (never `current`, the one
// in use) and, in `root` and every folder kept, the partial folders of expansions that are not under
// way (EpubArchive::removeAbandonedExpansions).
Tidied tidy(const std::string& root, const std::string& current);
}  // namespace ExpandedBookCache
