#pragma once

#include <cstdint>
#include <string>

class BookFile;

// Expands a zipped EPUB into a folder of plain files and folders for the library to read, trusting
// nothing in the archive: an entry path that is absolute or climbs out, a hard link, or a symbolic
// link whose target leaves the book refuses the whole book. Links are never made on disk: each is
// resolved through the links seen before it (so a link "d -> ." followed by a link through "d/"
// is judged where it really leads), files written through a link land where it leads, and a link
// to a file inside the book becomes a copy of that file. Devices, pipes and other special entries
// are left out. Every entry is read at most kMaxEntryBytes and the book at most kMaxBookBytes, nor
// more than the archive copier's compression ratio allows (ArchiveCopier::maximumExpandedBytes).
// Entry paths and link targets are followed in time linear in their length, at most kMaxPathParts
// parts for the whole book. The book appears at the destination only when the whole archive was good.
//
// The archive itself must be a regular file (a link is followed) of at most kMaxBookBytes: its type
// and size are checked before it is opened, and it is opened without blocking, so a pipe, a device or
// a sparse file of many gigabytes is refused at once.
//
// A book is written into "<destination>.partial-<PID>" beside the destination and then renamed into
// place. A process that is killed mid-way leaves its partial folder behind; each expansion first
// removes the partial folders beside it whose process has ended or runs another program
// (removeAbandonedExpansions), so they are gone by the next book expanded there.
namespace EpubArchive {
constexpr uint64_t kMaxEntryBytes = uint64_t(64) << 20;
constexpr uint64_t kMaxBookBytes = uint64_t(512) << 20;
constexpr size_t kMaxEntries = 20000;
constexpr uint64_t kMaxPathParts = uint64_t(1) << 19;

// Answers false with the reason ("link d/x leads outside the book", "not a zip archive: ...").
bool expand(const std::string& archivePath, const std::string& destination, std::string* reason);
// The same for an archive already opened and checked (BookFile, with a limit of kMaxBookBytes), read
// through its descriptor from its start: what is expanded is the file that was checked (and hashed),
// even when its name has been given another file since.
// `passing` is set when the refusal is for a passing reason (a read or write of the system failed),
// which says nothing of the book.
bool expand(const BookFile& archive, const std::string& destination, std::string* reason, bool* passing = nullptr);
// Removes the partial folders in `directory` ("NAME.partial-PID", real folders only, never followed
// through a link) whose expansion cannot still be under way: no process PID lives, or it runs a
// program file other than this process's. This process's own, and those of a process that cannot be
// told apart from this program, are kept. Answers how many were removed.
size_t removeAbandonedExpansions(const std::string& directory);
}  // namespace EpubArchive
