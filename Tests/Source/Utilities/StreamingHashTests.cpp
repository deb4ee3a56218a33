/*
 * Checks hashes computed from a file in pieces against digests of the same bytes computed in one
 * go. Each test writes what it needs into a temporary directory and passes the path to the
 * synchronous form, which returns an optional and fills an error, or to the asynchronous form,
 * which calls back on a queue. A file that cannot be read gives an error and no digest, while a
 * wrong hash type raises an exception.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CommonCrypto/CommonDigest.h"
#include "Foundation/NSData.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Support/TemporaryDirectory.h"
#include "Utilities/NSData+QVAdditions.h"
#include "Utilities/QVXStreamingHash.h"

namespace {

// A given seed yields the same bytes on every run, because the standard fixes the output of
// mt19937. The cast keeps the low 8 bits of each 32-bit number.
Value::Data randomContents(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    Value::Data out(count);
    for (auto& b : out) b = static_cast<uint8_t>(generator());
    return out;
}

std::string upper(std::string s) {
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char first.
    for (auto& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The digests of the whole buffer at once, as reference.
std::string md5Text(const Value::Data& data) {
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5(data.data(), static_cast<CC_LONG>(data.size()), digest);
    // digest is an array here, not a pointer, so sizeof gives its 16 bytes. The text is put in
    // upper case to match what the streaming functions return.
    return upper(NSData_QVAdditions::hexString(Value::Data(digest, digest + sizeof digest)));
}
std::string sha1Text(const Value::Data& data) { return upper(NSData_QVAdditions::sha1(data)); }

class StreamingHashTest : public TemporaryDirectoryTest {
protected:
    std::string writeFile(const std::string& name, const Value::Data& contents) {
        const std::string path = pathFor(name);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(NSData::writeToFile_atomically(contents, path, false));
        return path;
    }
};

TEST_F(StreamingHashTest, HashesFilesOfEverySizeThatMatters) {
    // Empty, shorter than a piece, an exact multiple of the piece (the last read finds the end), and
    // a multiple plus a remainder.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{3 * 65536}, size_t{3 * 65536 + 17}}) {
        // The size doubles as the seed, so a failure at one size can be repeated with the same
        // contents.
        const Value::Data contents = randomContents(size, static_cast<unsigned>(size));
        const std::string path = writeFile("file-" + std::to_string(size), contents);

        NSError error;
        EXPECT_EQ(QVXStreamingHashStringWithFilePathSync(path, QVXStreamingHashTypeMD5, &error), md5Text(contents))
            << size;
        EXPECT_EQ(QVXStreamingHashStringWithFilePathSync(path, QVXStreamingHashTypeSHA1, &error), sha1Text(contents))
            << size;
        const auto md5 = QVXStreamingHashWithFilePathSync(path, QVXStreamingHashTypeMD5);
        // Stops before the optional is dereferenced. The raw form gives bytes, so the lengths are
        // 16 and 20, half those of the hex texts.
        ASSERT_TRUE(md5);
        EXPECT_EQ(md5->size(), 16u);
        const auto sha1 = QVXStreamingHashWithFilePathSync(path, QVXStreamingHashTypeSHA1);
        ASSERT_TRUE(sha1);
        EXPECT_EQ(sha1->size(), 20u);
    }
}

// An empty file must give a digest, not a failure. The constants do not pass through the helpers
// above, so a mistake there cannot hide one here.
TEST_F(StreamingHashTest, KnownDigestsOfTheEmptyFileInUpperCase) {
    const std::string path = writeFile("empty", {});
    EXPECT_EQ(QVXStreamingHashStringWithFilePathSync(path, QVXStreamingHashTypeMD5), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(QVXStreamingHashStringWithFilePathSync(path, QVXStreamingHashTypeSHA1),
              "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST_F(StreamingHashTest, FailuresGiveAnErrorAndNoDigest) {
    struct Case {
        std::string path;
        const char* domain;
        int64_t code;
    };
    // The three fail at different points: a missing file cannot be opened, a directory cannot be
    // read as a file, and a relative path is refused under the hash's own error domain with code
    // 1.
    const Case cases[] = {
        {pathFor("missing"), NSPOSIXErrorDomain, ENOENT},
        {temporaryPath(), NSPOSIXErrorDomain, EISDIR},
        {"relative/path", QVXStreamingHashErrorDomain, 1},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that an error left by the one before cannot satisfy the checks.
        NSError error;
        EXPECT_EQ(QVXStreamingHashWithFilePathSync(c.path, QVXStreamingHashTypeSHA1, &error), std::nullopt) << c.path;
        EXPECT_EQ(error.domain, c.domain) << c.path;
        EXPECT_EQ(error.code, c.code) << c.path;
        EXPECT_EQ(QVXStreamingHashStringWithFilePathSync(c.path, QVXStreamingHashTypeMD5), std::nullopt) << c.path;
    }
    NSError error;
    QVXStreamingHashWithFilePathSync("relative", QVXStreamingHashTypeMD5, &error);
    // The error for a refused path carries that path, so a caller can tell which file it was.
    EXPECT_EQ(error.userInfo["path"], Value("relative"));
    EXPECT_EQ(error.userInfo[NSError::NSLocalizedDescriptionKey], Value("dispatch_io_create_with_path() returned NULL"));
}

TEST_F(StreamingHashTest, AsynchronousFormsCallBackOnceOnTheCallersQueue) {
    // 200000 bytes are three pieces of 65536 and a remainder of 3392, so the reading takes several
    // steps.
    const Value::Data contents = randomContents(200000, 5);
    const std::string path = writeFile("async", contents);
    const dispatch_queue_t queue = dispatch_queue_create("test.completions", DISPATCH_QUEUE_SERIAL);
    // The variable serves by its address alone: it is both the key and the value stored under it,
    // and static keeps that address valid throughout.
    static int queueKey;
    dispatch_queue_set_specific(queue, &queueKey, &queueKey);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<std::string>> results;
    int onQueue = 0;
    int onPrivateQueue = 0;
    auto record = [&](std::optional<std::string> text) {
        std::lock_guard lock(mutex);
        // dispatch_get_specific also looks through the queues that the current one targets, so it
        // finds the key from a private queue. The label in the next check is that of the current
        // queue itself, which is why both counters can reach 5.
        if (dispatch_get_specific(&queueKey) == &queueKey) ++onQueue;
        if (std::string(dispatch_queue_get_label(nullptr)).starts_with("QVXStreamingHash.0x")) ++onPrivateQueue;
        results.push_back(std::move(text));
        changed.notify_all();
    };
    // Several hashes at once, each on its own private queue.
    for (int i = 0; i < 4; ++i) {
        QVXStreamingHashStringWithFilePath(path, QVXStreamingHashTypeMD5, queue,
                                           [&](std::optional<std::string> text, std::optional<NSError> error) {
                                               EXPECT_FALSE(error);
                                               record(std::move(text));
                                           });
    }
    // A failing hash calls back too, with an error and no digest, and makes the fifth result.
    QVXStreamingHashWithFilePath(pathFor("missing"), QVXStreamingHashTypeSHA1, queue,
                                 [&](std::optional<Value::Data> digest, std::optional<NSError> error) {
                                     EXPECT_FALSE(digest);
                                     EXPECT_TRUE(error);
                                     record(std::nullopt);
                                 });
    std::unique_lock lock(mutex);
    // The wait releases the mutex so that callbacks can record, and the predicate covers those
    // that finished before it began. The callbacks use locals by reference, so the test must not
    // end before all five have come.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return results.size() == 5; }));
    EXPECT_EQ(onQueue, 5);
    EXPECT_EQ(onPrivateQueue, 5);  // the private queue of each hash, which targets the caller's queue
    EXPECT_EQ(std::count(results.begin(), results.end(), std::optional(md5Text(contents))), 4);
}

TEST_F(StreamingHashTest, AnUnknownHashTypeIsAProgrammingError) {
    const std::string path = writeFile("x", {1, 2, 3});
    // A bad argument raises even in the synchronous form, where a file failure is answered through
    // the error.
    EXPECT_THROW(QVXStreamingHashWithFilePathSync(path, static_cast<QVXStreamingHashType>(2)), NSException);
}

}  // namespace
