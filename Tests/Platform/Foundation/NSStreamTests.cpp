/*
 * Checks byte streams: a bound pair, where bytes written to one stream are read from the other
 * through a buffer of fixed size, and an input stream over bytes in memory. Streams have to be
 * opened before use. A full buffer makes a writer wait, so the tests that fill it write from a
 * second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "Foundation/NSStream.h"

namespace {

struct Pair {
    std::shared_ptr<NSInputStream> input;
    std::shared_ptr<NSOutputStream> output;
};

Pair boundPair(size_t size) {
    Pair pair;
    NSStream::getBoundStreamsWithBufferSize_inputStream_outputStream(size, &pair.input, &pair.output);
    pair.input->open();
    pair.output->open();
    return pair;
}

TEST(NSStreamBoundPair, BytesPassThroughTheSmallBufferInOrderAndTheEndFollowsTheWritersClose) {
    Pair pair = boundPair(4096);
    // Far more than the 4096 bytes of buffer, so the writer can finish only while the main thread
    // reads.
    std::vector<uint8_t> sent(100000);
    // The values wrap after 255, so byte 256 is 0 again.
    std::iota(sent.begin(), sent.end(), uint8_t(0));
    std::thread writer([&] {
        size_t offset = 0;
        while (offset < sent.size()) {
            const long written = pair.output->write_maxLength(sent.data() + offset, sent.size() - offset);
            ASSERT_GT(written, 0);
            EXPECT_LE(written, 4096);  // never more than the buffer holds
            offset += size_t(written);
        }
        // Lets the read loop end: once the buffer is drained, a closed writer makes read return 0.
        pair.output->close();
    });
    std::vector<uint8_t> received;
    uint8_t chunk[1000];
    for (long count; (count = pair.input->read_maxLength(chunk, sizeof chunk)) > 0;) received.insert(received.end(), chunk, chunk + count);
    writer.join();
    EXPECT_EQ(received, sent);
    EXPECT_EQ(pair.input->streamStatus(), NSStreamStatusAtEnd);
    EXPECT_EQ(pair.input->read_maxLength(chunk, sizeof chunk), 0);
}

TEST(NSStreamBoundPair, ClosingTheReaderReleasesABlockedWriterWithAnError) {
    Pair pair = boundPair(16);
    const std::vector<uint8_t> bytes(64, 7);
    // 64 bytes are offered and 16 fit, so the first write is a partial one and leaves the buffer
    // full.
    EXPECT_EQ(pair.output->write_maxLength(bytes.data(), bytes.size()), 16);
    EXPECT_FALSE(pair.output->hasSpaceAvailable());
    std::atomic<long> result{0};
    // With no room left this write can end only through the close below, and the result is the
    // same if the close comes first.
    std::thread writer([&] { result = pair.output->write_maxLength(bytes.data(), bytes.size()); });
    pair.input->close();
    writer.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(pair.output->streamStatus(), NSStreamStatusError);
    ASSERT_TRUE(pair.output->streamError().has_value());
}

TEST(NSStreamBoundPair, UnopenedStreamsNeitherReadNorWrite) {
    std::shared_ptr<NSInputStream> input;
    std::shared_ptr<NSOutputStream> output;
    NSStream::getBoundStreamsWithBufferSize_inputStream_outputStream(8, &input, &output);
    uint8_t byte = 1;
    EXPECT_EQ(output->write_maxLength(&byte, 1), -1);
    EXPECT_EQ(input->read_maxLength(&byte, 1), -1);
}

TEST(NSInputStream, ReadsDataToItsEnd) {
    auto stream = NSInputStream::inputStreamWithData({1, 2, 3});
    stream->open();
    uint8_t buffer[2];
    EXPECT_EQ(stream->read_maxLength(buffer, 2), 2);
    EXPECT_EQ(stream->read_maxLength(buffer, 2), 1);
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(stream->read_maxLength(buffer, 2), 0);
}

}  // namespace
