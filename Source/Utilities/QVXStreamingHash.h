#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"

// MD5 or SHA-1 of a file without loading it whole: the file is read in pieces of at most 65536
// bytes, one read outstanding at a time, and each piece is fed to an incremental digest as it
// arrives. Several hashes run in parallel, each on its own serial queue.
enum QVXStreamingHashType : int {
    QVXStreamingHashTypeMD5 = 0,   // 16-byte digest
    QVXStreamingHashTypeSHA1 = 1,  // 20-byte digest
};

// The error domain of a file that cannot be opened for streaming (code 1, with the path under "path").
inline constexpr char QVXStreamingHashErrorDomain[] = "QVXStreamingHash";

// Exactly one of the two is set.
using QVXStreamingHashCompletion = std::function<void(std::optional<Value::Data> digest, std::optional<NSError> error)>;
using QVXStreamingHashStringCompletion =
    std::function<void(std::optional<std::string> digest, std::optional<NSError> error)>;

// Hashes the file and calls the completion once, on `queue`. The path must be absolute (a relative
// one cannot be opened for streaming and gives the QVXStreamingHash error, code 1); a file that
// cannot be read gives an NSPOSIXErrorDomain error with the system's error number. A hash type
// other than the two above is a programming error (NSInternalInconsistencyException).
void QVXStreamingHashWithFilePath(const std::string& path, QVXStreamingHashType type, const dispatch_queue_t& queue,
                                  QVXStreamingHashCompletion completion);
// The same with the digest as upper-case hexadecimal text.
void QVXStreamingHashStringWithFilePath(const std::string& path, QVXStreamingHashType type,
                                        const dispatch_queue_t& queue, QVXStreamingHashStringCompletion completion);

// Blocking forms: the completion runs on the default-priority global queue while the caller waits.
// Nothing (and the error through `error` when given) on failure.
std::optional<Value::Data> QVXStreamingHashWithFilePathSync(const std::string& path, QVXStreamingHashType type,
                                                            NSError* error = nullptr);
std::optional<std::string> QVXStreamingHashStringWithFilePathSync(const std::string& path, QVXStreamingHashType type,
                                                                  NSError* error = nullptr);
