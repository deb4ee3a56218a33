#pragma once

#include <string>
#include <vector>

#include "Library/LibraryStore.h"

// The books of a folder: EPUB files (expanded once into `expandDirectory` to be read), expanded EPUB
// folders and PDF files, each with its identifier, title and author (the file's name when the book
// names none). Unreadable books are skipped with a note in `skipped`.
namespace LibraryScanner {
std::vector<LibraryStore::Entry> scan(const std::string& folder, const std::string& expandDirectory,
                                      std::vector<std::string>* skipped = nullptr);
// A PDF's /Title and /Author from its first 64 KiB (literal strings only).
void pdfInfo(const std::string& path, std::string* title, std::string* author);
}  // namespace LibraryScanner
