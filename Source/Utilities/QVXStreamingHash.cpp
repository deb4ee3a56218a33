/*
 * Computes the MD5 or SHA-1 digest of a file piece by piece, so memory use does not grow with the
 * file. The asynchronous form makes a job with its own serial queue on top of the caller's; each
 * read block queues the next until end of file or an error leads to the completion. Serial order
 * lets the blocks share the job without a lock. The string form wraps the byte form, and the
 * synchronous forms start the asynchronous ones on a global queue and wait.
 */
#include "Utilities/QVXStreamingHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

#include "CommonCrypto/CommonDigest.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"

namespace {

// The most one block reads. A file of 150,000 bytes typically takes reads of 65536, 65536 and
// 18928 bytes, then a fourth that returns 0 and ends the job.
constexpr size_t kReadLength = 65536;

// The incremental digest behind one hash; one is made per call.
class Cryptor {
public:
    // Virtual because the job destroys the digest through a pointer to this base.
    virtual ~Cryptor() = default;
    virtual size_t digestLength() const = 0;
    virtual const unsigned char* digest() const = 0;
    virtual void update(const void* bytes, size_t length) = 0;
    // Writes the result that digest() points to; until then those bytes are zero. Called once,
    // after the last update().
    virtual void finish() = 0;
};

// Declared without a body, so a hash type that has no specialization fails to compile.
template <QVXStreamingHashType Type>
class CryptorImpl;

template <>
class CryptorImpl<QVXStreamingHashTypeMD5> final : public Cryptor {
public:
    CryptorImpl() { CC_MD5_Init(&context_); }
    size_t digestLength() const override { return CC_MD5_DIGEST_LENGTH; }
    const unsigned char* digest() const override { return digest_; }
    void update(const void* bytes, size_t length) override {
        // The narrowing is harmless, as a piece is at most kReadLength bytes.
        CC_MD5_Update(&context_, bytes, static_cast<CC_LONG>(length));
    }
    void finish() override { CC_MD5_Final(digest_, &context_); }

private:
    CC_MD5_CTX context_;
    unsigned char digest_[CC_MD5_DIGEST_LENGTH] = {};
};

template <>
class CryptorImpl<QVXStreamingHashTypeSHA1> final : public Cryptor {
public:
    CryptorImpl() { CC_SHA1_Init(&context_); }
    size_t digestLength() const override { return CC_SHA1_DIGEST_LENGTH; }
    const unsigned char* digest() const override { return digest_; }
    void update(const void* bytes, size_t length) override {
        CC_SHA1_Update(&context_, bytes, static_cast<CC_LONG>(length));
    }
    void finish() override { CC_SHA1_Final(digest_, &context_); }

private:
    CC_SHA1_CTX context_;
    unsigned char digest_[CC_SHA1_DIGEST_LENGTH] = {};
};

std::unique_ptr<Cryptor> makeCryptor(QVXStreamingHashType type) {
    switch (type) {
    case QVXStreamingHashTypeMD5:
        return std::make_unique<CryptorImpl<QVXStreamingHashTypeMD5>>();
    case QVXStreamingHashTypeSHA1:
        return std::make_unique<CryptorImpl<QVXStreamingHashTypeSHA1>>();
    }
    NSAssert(false, "Unexpected hash type %d", static_cast<int>(type));
    return nullptr;
}

// One hash in progress: the file is opened by the first read (as a stream channel opens lazily, so a
// missing file is a read error), then read a piece at a time, each read a block of the private queue.
struct HashJob {
    std::unique_ptr<Cryptor> cryptor;
    dispatch_queue_t queue;
    QVXStreamingHashCompletion completion;
    std::string path;
    int fd = -1;
    int readError = 0;
    std::unique_ptr<unsigned char[]> buffer = std::make_unique<unsigned char[]>(kReadLength);

    // Closes the file if the job is dropped before finishJob() has run; finishJob() sets fd to -1,
    // so it is not closed twice.
    ~HashJob() {
        if (fd >= 0) ::close(fd);
    }
};

// Ends the job on either path: closes the file, builds either a digest or an error, never both,
// and queues the completion. The completion is moved out of the job, so this must run only once
// per job.
void finishJob(const std::shared_ptr<HashJob>& job) {
    if (job->fd >= 0) {
        ::close(job->fd);
        job->fd = -1;
    }
    std::optional<Value::Data> digest;
    std::optional<NSError> error;
    if (job->readError != 0) {
        error = NSError::errorWithDomain(NSPOSIXErrorDomain, job->readError);
    } else {
        job->cryptor->finish();
        // Copies the bytes, because the digest object that owns them is destroyed below.
        digest = Value::Data(job->cryptor->digest(), job->cryptor->digest() + job->cryptor->digestLength());
    }
    job->cryptor.reset();
    dispatch_async(job->queue, [completion = std::move(job->completion), digest = std::move(digest),
                                error = std::move(error)]() mutable { completion(std::move(digest), std::move(error)); });
}

// Does one step of the job and queues itself for the next one. The block's shared pointer is what
// keeps the job alive between steps.
void readNextPiece(const std::shared_ptr<HashJob>& job) {
    if (job->fd < 0) {
        // Only a regular file has an end: a pipe (not waited on) or a device is refused.
        job->fd = ::open(job->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        if (job->fd >= 0 && (::fstat(job->fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(job->fd);
            job->fd = -1;
            // Set after close(), which could change errno. If fstat failed, info is still zeroed,
            // so the result is EINVAL.
            errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        }
        if (job->fd < 0) {
            job->readError = errno;
            finishJob(job);
            return;
        }
        ::posix_fadvise(job->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    ssize_t count;
    // A read interrupted by a signal before any data arrived is repeated rather than reported as
    // an error.
    do {
        count = ::read(job->fd, job->buffer.get(), kReadLength);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        job->readError = errno;
        finishJob(job);
    } else if (count == 0) {
        // Zero bytes mean end of file, and an empty file arrives here on its first read, giving
        // the digest of no data.
        finishJob(job);
    } else {
        job->cryptor->update(job->buffer.get(), static_cast<size_t>(count));
        // Queued rather than looped, so other work on the caller's queue can run between pieces
        // and the stack does not grow.
        dispatch_async(job->queue, [job] { readNextPiece(job); });
    }
}

// Writes two digits per byte, high half first: 0x3F gives digits[3] and digits[15], so "3F".
std::string upperHex(const Value::Data& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out(bytes.size() * 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

}  // namespace

void QVXStreamingHashWithFilePath(const std::string& path, QVXStreamingHashType type, const dispatch_queue_t& queue,
                                  QVXStreamingHashCompletion completion) {
    auto job = std::make_shared<HashJob>();
    job->cryptor = makeCryptor(type);
    job->path = path;
    job->completion = std::move(completion);
    // The label contains the digest object's address, so that object must be made first.
    job->queue = dispatch_queue_create(NSString::stringWithFormat("QVXStreamingHash.%p", job->cryptor.get()).c_str(),
                                       DISPATCH_QUEUE_SERIAL);
    // Blocks run on the caller's queue, completion included, while the private queue still keeps
    // them in order one at a time.
    dispatch_set_target_queue(job->queue, queue);

    if (!NSString::isAbsolutePath(path)) {
        // A stream channel can only be made on an absolute path.
        job->cryptor.reset();
        Value userInfo = Value::dictionary({{NSError::NSLocalizedDescriptionKey, "dispatch_io_create_with_path() returned NULL"},
                                            {"path", path}});
        // Even this early failure is delivered by a queued block, so the completion reaches the
        // caller the same way as for a read error.
        dispatch_async(job->queue, [completion = std::move(job->completion), userInfo = std::move(userInfo)] {
            completion(std::nullopt, NSError::errorWithDomain(QVXStreamingHashErrorDomain, 1, userInfo));
        });
        return;
    }
    dispatch_async(job->queue, [job] { readNextPiece(job); });
}

void QVXStreamingHashStringWithFilePath(const std::string& path, QVXStreamingHashType type,
                                        const dispatch_queue_t& queue, QVXStreamingHashStringCompletion completion) {
    QVXStreamingHashWithFilePath(path, type, queue,
                                 [completion = std::move(completion)](std::optional<Value::Data> digest,
                                                                      std::optional<NSError> error) {
                                     std::optional<std::string> text;
                                     // Without a digest the text stays unset, and the error is
                                     // passed on unchanged.
                                     if (digest) text = upperHex(*digest);
                                     completion(std::move(text), std::move(error));
                                 });
}

namespace {

// Turns an asynchronous hash into a blocking call. start receives a queue and a completion and
// must see that the completion is called exactly once: without it the wait never ends, and each
// call leaves the group once.
template <class Result, class Start>
std::optional<Result> waitForHash(Start start, NSError* error) {
    struct Outcome {
        std::optional<Result> result;
        std::optional<NSError> error;
    };
    // Shared with the completion, so the block can still hold it when this function returns.
    auto outcome = std::make_shared<Outcome>();
    dispatch_group_t group = dispatch_group_create();
    dispatch_group_enter(group);
    start(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
          [outcome, group](std::optional<Result> result, std::optional<NSError> failure) {
              outcome->result = std::move(result);
              outcome->error = std::move(failure);
              // Leaves last, after both fields are written, so the waiting thread sees them
              // complete.
              dispatch_group_leave(group);
          });
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
    // The caller's error is written only on failure; after a success it keeps its earlier value.
    if (error && outcome->error) *error = *outcome->error;
    return std::move(outcome->result);
}

}  // namespace

std::optional<Value::Data> QVXStreamingHashWithFilePathSync(const std::string& path, QVXStreamingHashType type,
                                                            NSError* error) {
    // Capturing by reference works because start runs before waitForHash() begins to wait, and the
    // job takes its own copy of the path.
    return waitForHash<Value::Data>(
        [&](const dispatch_queue_t& queue, QVXStreamingHashCompletion completion) {
            QVXStreamingHashWithFilePath(path, type, queue, std::move(completion));
        },
        error);
}

std::optional<std::string> QVXStreamingHashStringWithFilePathSync(const std::string& path, QVXStreamingHashType type,
                                                                  NSError* error) {
    // Same wait as for the bytes, with the hex text as the result type.
    return waitForHash<std::string>(
        [&](const dispatch_queue_t& queue, QVXStreamingHashStringCompletion completion) {
            QVXStreamingHashStringWithFilePath(path, type, queue, std::move(completion));
        },
        error);
}
