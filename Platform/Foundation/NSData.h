#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSError.h"
#include "Foundation/Value.h"

// The file side of the platform's data object: bytes are Value::Data.
namespace NSData {

// Every file is read the same way, since any of them may have been put in place by a person or another
// program and be a folder, a device, a pipe or far too big: the whole file only when it is a regular file
// (a link is followed) of at most maximumLength bytes. It never waits for a writer (a pipe is refused at
// once) and never reserves more than the limit. Anything else answers an empty optional without reading,
// and an NSCocoaErrorDomain error: 260 for a missing file, 256 otherwise; a refused file's description
// names it and says why ("it isn’t a regular file", "it is larger than 16 MB"), and isRefusal tells it
// from a read that failed.
std::optional<Value::Data> dataWithContentsOfRegularFile(const std::string& path, uint64_t maximumLength,
                                                         NSError* error = nullptr);

// The limit of a reader that knows no better one (pictures, resources, caches). A store of state passes
// the limit that fits its kind of file.
inline constexpr uint64_t kDefaultMaximumFileLength = uint64_t{256} << 20;

// The same with the default limit.
std::optional<Value::Data> dataWithContentsOfFile(const std::string& path, NSError* error = nullptr);

// True when the error is dataWithContentsOfRegularFile's refusal of what the file is (not a regular
// file, or over the limit): a store treats such a file as it treats a damaged one. A failed open or read
// (no descriptor left, an I/O error) is no refusal.
bool isRefusal(const NSError& error);

// dataWithContentsOfRegularFile's checks, made with stat() alone, for a file that another reader (a media decoder) then
// opens and reads in its own way: true when the path names a regular file (a link is followed) of
// at most maximumLength bytes; else false and the same error (260 for a missing file). Nothing is
// opened, so a pipe with no writer cannot hold the caller up.
bool checkRegularFile(const std::string& path, uint64_t maximumLength, NSError* error = nullptr);

// Writes the bytes to path. Atomically: into a new file in the same folder, flushed to disk, then
// renamed over the target, so readers see the old or the new contents and never a partial file; the
// folder is then flushed, so that the rename is on disk too.
// Answers false (and error 512) when the file cannot be written, and the target is then as it was.
// Once the rename has put the new contents in place it answers true: a flush of the folder that fails
// after it (no descriptor left, an I/O error) is logged and tried again later (DeferredFileSync). Only a regular file (a link to one is
// replaced by the file, as before) or a new path is written: a folder, a device, a pipe or a socket
// already at the path (or at the end of a link there) is refused, and left as it is.
bool writeToFile_atomically(std::string_view bytes, const std::string& path, bool atomically,
                            NSError* error = nullptr);
bool writeToFile_atomically(const Value::Data& bytes, const std::string& path, bool atomically,
                            NSError* error = nullptr);

// Writes the bytes as writeToFile_atomically does, the file readable and writable by the user alone
// (mode 0600) from the moment it is made, whatever the replaced file allowed: for secrets.
bool writeToFile_privately(std::string_view bytes, const std::string& path, NSError* error = nullptr);

// Writes the bytes as writeToFile_atomically does, to a path where nothing is: when something is there
// (found before or meanwhile) it answers false with error 516 (NSFileWriteFileExistsError) and leaves
// it as it is. For a copy kept aside under a new name.
bool writeToNewFile(std::string_view bytes, const std::string& path, NSError* error = nullptr);

// The same atomic replacement (readers, and a crash of the process, see the old or the new contents),
// without waiting for the disk: the file is made durable later, in a batch (DeferredFileSync). After
// a power loss the latest such files may be missing or empty. For files that can be made again, such as caches.
// The same paths are refused.
bool writeToFile_atomicallySyncingLater(std::string_view bytes, const std::string& path, NSError* error = nullptr);
bool writeToFile_atomicallySyncingLater(const Value::Data& bytes, const std::string& path, NSError* error = nullptr);

}  // namespace NSData
