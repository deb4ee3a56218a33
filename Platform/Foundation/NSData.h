#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSError.h"
#include "Foundation/Value.h"

// The file side of the platform's data object: bytes are Value::Data.
namespace NSData {

// The whole file, or an empty optional (and an NSCocoaErrorDomain error: 260 for a missing file, 256
// otherwise) when it cannot be read.
std::optional<Value::Data> dataWithContentsOfFile(const std::string& path, NSError* error = nullptr);

// The same for a file a person or a setting names, which may be a folder, a device, a pipe or far too
// big: the whole file only when it is a regular file (a link is followed) of at most maximumLength
// bytes. Anything else answers an empty optional at once, without reading, and error 256 whose
// description names the file and says why ("it isn’t a regular file", "it is larger than 16 MB").
std::optional<Value::Data> dataWithContentsOfRegularFile(const std::string& path, uint64_t maximumLength,
                                                         NSError* error = nullptr);

// The same checks, made with stat() alone, for a file that another reader (a media decoder) then
// opens and reads in its own way: true when the path names a regular file (a link is followed) of
// at most maximumLength bytes; else false and the same error (260 for a missing file). Nothing is
// opened, so a pipe with no writer cannot hold the caller up.
bool checkRegularFile(const std::string& path, uint64_t maximumLength, NSError* error = nullptr);

// Writes the bytes to path. Atomically: into a new file in the same folder, flushed to disk, then
// renamed over the target, so readers see the old or the new contents and never a partial file.
// Answers false (and error 512) when the file cannot be written.
bool writeToFile_atomically(std::string_view bytes, const std::string& path, bool atomically,
                            NSError* error = nullptr);
bool writeToFile_atomically(const Value::Data& bytes, const std::string& path, bool atomically,
                            NSError* error = nullptr);

// The same atomic replacement (readers, and a crash of the process, see the old or the new contents),
// without waiting for the disk: the file is made durable later, in a batch (DeferredFileSync). After
// a power loss the latest such files may be missing or empty. For files that can be made again, such as caches.
bool writeToFile_atomicallySyncingLater(std::string_view bytes, const std::string& path, NSError* error = nullptr);
bool writeToFile_atomicallySyncingLater(const Value::Data& bytes, const std::string& path, NSError* error = nullptr);

}  // namespace NSData
