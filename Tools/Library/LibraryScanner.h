#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Library/EpubArchive.h"
#include "Library/LibraryStore.h"

// The books of a folder: EPUB files (expanded once into `expandDirectory` to be read, EpubArchive),
// expanded EPUB folders and PDF files, each with its identifier, title, author (the file's name
// when the book names none) and, for an EPUB with one, its own cover image. A book that cannot be
// read is skipped with the reason.
//
// A book file must be a regular file (a link is followed) of at most the limit of its kind, judged
// from its type and size before it is opened or read (BookFile): a pipe, a device or a sparse file
// of many gigabytes is skipped at once with the reason, never hashed.
namespace LibraryScanner {
// An EPUB file is never smaller than what it holds, and no book expands past the archive's limit.
constexpr uint64_t kMaxEpubFileBytes = EpubArchive::kMaxBookBytes;
// A PDF is read where it lies, so it may be larger (scanned books run to hundreds of megabytes), but
// its identifier is the digest of every byte: 1 GB takes a few seconds to read.
constexpr uint64_t kMaxPdfFileBytes = uint64_t(1) << 30;

// The most a book file of this name may hold, by its extension (.pdf, .epub, in any case); 0 for a
// name that is no book file's.
uint64_t maximumBytesOfBookFile(const std::string& name);

struct Skipped {
    std::string file;
    std::string reason;
    // Skipped for a passing reason (the folder or the book could not be read: no descriptor left, an
    // I/O error): the book may well be there still. Only a book that is gone or is no book is skipped
    // for good.
    bool passing = false;
    bool operator==(const Skipped&) const = default;
};
// Whether a scan that skipped these may have missed books that are still there (a listing or a book
// failed for a passing reason): such a scan removes no book from the store.
bool mayHaveMissedBooks(const std::vector<Skipped>& skipped);

// The names in the folder that look like books (by their extension), in name order; nullopt with the
// reason when the folder cannot be listed (never an empty folder).
std::optional<std::vector<std::string>> candidates(const std::string& folder, std::string* error = nullptr);
// Reads the book `name` of the folder: its entry, or nullopt with the reason, `passing` set when the
// reason is a passing one (see Skipped). `expandedCopy` gets the name of the book's expanded copy in
// `expandDirectory` (an EPUB file's), else stays as it was.
std::optional<LibraryStore::Entry> read(const std::string& folder, const std::string& name, const std::string& expandDirectory,
                                        std::string* reason, std::string* expandedCopy = nullptr, bool* passing = nullptr);
// Reads every book of the folder (a folder that cannot be listed is skipped itself, for a passing
// reason); then, when every book was read or is no book, removes the expanded copies of books that
// are no longer there.
std::vector<LibraryStore::Entry> scan(const std::string& folder, const std::string& expandDirectory,
                                      std::vector<Skipped>* skipped = nullptr);
// Removes the expanded copies in `expandDirectory` whose names are not in `kept`: the copies of
// books that are gone, which would otherwise stay in the caches folder for good.
void removeExpandedCopiesExcept(const std::string& expandDirectory, const std::set<std::string>& kept);

// A PDF's /Title and /Author (string objects of its information dictionary, found in its first or
// last 64 KiB; the last wins, as an update appends a new dictionary), as UTF-8.
void pdfInfo(const std::string& path, std::string* title, std::string* author);
// A PDF text string's bytes as UTF-8: UTF-16BE after its byte-order mark (as browsers write titles),
// UTF-8 after its own mark, else PDFDocEncoding (read as Latin-1).
std::string pdfTextToUTF8(const std::string& bytes);
// The bytes of the string object right after `key` in `data`: a literal "(...)" with its escapes
// and balanced parentheses, or a hexadecimal "<...>"; empty when there is none.
std::string pdfStringAfter(const std::string& data, const std::string& key);
}  // namespace LibraryScanner
