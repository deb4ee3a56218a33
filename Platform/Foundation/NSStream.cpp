/*
 * Backs streams with either a fixed block of data or a ring shared by a bound pair, where one
 * end's writes become the other end's reads. NSStream keeps status and error under its own mutex;
 * the subclasses check the status before touching their bytes and report an end or a failure
 * through setStatus and failWith. A stream transfers nothing until it is opened. In a bound pair a
 * read waits while the ring is empty and a write waits while it is full, until the other end acts
 * or either end closes.
 */
#include "Foundation/NSStream.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <vector>

#include "Dispatch/WorkerPool.h"

namespace {

constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

// The buffer between the two ends of a bound pair: a ring of fixed size.
class BoundBuffer {
public:
    // At least one byte: with an empty ring the modulo by its size would divide by zero, and a
    // writer would find it full forever.
    explicit BoundBuffer(size_t capacity) : ring_(std::max<size_t>(capacity, 1)) {}

    // > 0 bytes read, 0 at the end, -1 when the reading end was closed.
    long read(uint8_t* buffer, size_t maxLength) {
        std::unique_lock lock(mutex_);
        if (size_ == 0 && !writerClosed_ && !readerClosed_) {
            WorkerPool::BlockingScope blocking;
            // Both ends wait on the same condition and a wait may wake without cause, so the
            // predicate is tested again after each wake.
            changed_.wait(lock, [this] { return size_ > 0 || writerClosed_ || readerClosed_; });
        }
        if (readerClosed_) return -1;
        // Reached with an empty ring only once the writer has closed, so bytes written before the
        // close are still delivered ahead of the end.
        if (size_ == 0) return 0;
        const size_t count = std::min(maxLength, size_);
        for (size_t copied = 0; copied < count;) {
            // Copies up to the ring's physical end, then goes on from its start. In a ring of 8
            // with head_ at 6, reading 5 bytes copies 2, then 3, and leaves head_ at 3.
            const size_t run = std::min(count - copied, ring_.size() - head_);
            std::memcpy(buffer + copied, ring_.data() + head_, run);
            head_ = (head_ + run) % ring_.size();
            copied += run;
        }
        size_ -= count;
        changed_.notify_all();
        return long(count);
    }

    // > 0 bytes written, -1 when either end was closed.
    long write(const uint8_t* buffer, size_t length) {
        std::unique_lock lock(mutex_);
        if (size_ == ring_.size() && !readerClosed_ && !writerClosed_) {
            WorkerPool::BlockingScope blocking;
            changed_.wait(lock, [this] { return size_ < ring_.size() || readerClosed_ || writerClosed_; });
        }
        if (readerClosed_ || writerClosed_) return -1;
        // Takes only what fits, so the answer can be less than `length`: with 3 bytes free, a
        // write of 10 answers 3 and the caller has to offer the rest again.
        const size_t count = std::min(length, ring_.size() - size_);
        // The free space begins after the stored bytes. With head_ at 6 and 4 bytes stored in a
        // ring of 8, tail is 2.
        size_t tail = (head_ + size_) % ring_.size();
        for (size_t copied = 0; copied < count;) {
            const size_t run = std::min(count - copied, ring_.size() - tail);
            std::memcpy(ring_.data() + tail, buffer + copied, run);
            tail = (tail + run) % ring_.size();
            copied += run;
        }
        size_ += count;
        changed_.notify_all();
        return long(count);
    }

    bool readable() const {
        std::lock_guard lock(mutex_);
        // A closed end counts as ready too, because a read would then return at once instead of
        // waiting.
        return size_ > 0 || writerClosed_ || readerClosed_;
    }
    bool writable() const {
        std::lock_guard lock(mutex_);
        return size_ < ring_.size() || writerClosed_ || readerClosed_;
    }
    bool readerClosed() const {
        std::lock_guard lock(mutex_);
        return readerClosed_;
    }

    void closeReader() {
        std::lock_guard lock(mutex_);
        readerClosed_ = true;
        changed_.notify_all();
    }
    void closeWriter() {
        std::lock_guard lock(mutex_);
        writerClosed_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> ring_;
    size_t head_ = 0;
    size_t size_ = 0;
    bool writerClosed_ = false;
    bool readerClosed_ = false;
};

class BoundInputStream : public NSInputStream {
public:
    explicit BoundInputStream(std::shared_ptr<BoundBuffer> buffer) : buffer_(std::move(buffer)) {}
    // Wakes a writer waiting on a full ring, which would otherwise wait for a reader that no
    // longer exists.
    ~BoundInputStream() override { buffer_->closeReader(); }

    long read_maxLength(uint8_t* buffer, size_t maxLength) override {
        const NSStreamStatus status = streamStatus();
        if (status == NSStreamStatusAtEnd) return 0;
        // A zero maxLength is refused because it would make the buffer's read answer 0, which is
        // taken below for the end of the stream.
        if (status != NSStreamStatusOpen || !buffer || maxLength == 0) return -1;
        const long count = buffer_->read(buffer, maxLength);
        if (count == 0) setStatus(NSStreamStatusAtEnd);
        return count;
    }
    bool hasBytesAvailable() const override { return streamStatus() == NSStreamStatusOpen && buffer_->readable(); }
    void close() override {
        buffer_->closeReader();
        NSStream::close();
    }

private:
    std::shared_ptr<BoundBuffer> buffer_;
};

class BoundOutputStream : public NSOutputStream {
public:
    explicit BoundOutputStream(std::shared_ptr<BoundBuffer> buffer) : buffer_(std::move(buffer)) {}
    ~BoundOutputStream() override { buffer_->closeWriter(); }

    long write_maxLength(const uint8_t* buffer, size_t length) override {
        if (streamStatus() != NSStreamStatusOpen || !buffer) return -1;
        // Answered before reaching the ring, so an empty write does not wait even when the ring is
        // full.
        if (length == 0) return 0;
        const long count = buffer_->write(buffer, length);
        // The buffer also answers -1 when this stream's own end was closed. Only a closed reader
        // makes it an error, reported as EPIPE.
        if (count < 0 && buffer_->readerClosed()) {
            failWith(NSError::errorWithDescription(kPOSIXErrorDomain, EPIPE, "The reading end of the stream was closed."));
        }
        return count;
    }
    bool hasSpaceAvailable() const override { return streamStatus() == NSStreamStatusOpen && buffer_->writable(); }
    void close() override {
        buffer_->closeWriter();
        NSStream::close();
    }

private:
    std::shared_ptr<BoundBuffer> buffer_;
};

class DataInputStream : public NSInputStream {
public:
    explicit DataInputStream(Value::Data data) : data_(std::move(data)) {}

    long read_maxLength(uint8_t* buffer, size_t maxLength) override {
        const NSStreamStatus status = streamStatus();
        if (status == NSStreamStatusAtEnd) return 0;
        if (status != NSStreamStatusOpen || !buffer || maxLength == 0) return -1;
        std::lock_guard lock(mutex_);
        const size_t count = std::min(maxLength, data_.size() - offset_);
        // The end is noticed by the read after the last byte: 5 bytes read 4 at a time answer 4, 1
        // and then 0. Until that last read the status stays open and hasBytesAvailable() stays
        // true.
        if (count == 0) {
            setStatus(NSStreamStatusAtEnd);
            return 0;
        }
        std::memcpy(buffer, data_.data() + offset_, count);
        offset_ += count;
        return long(count);
    }
    bool hasBytesAvailable() const override { return streamStatus() == NSStreamStatusOpen; }

private:
    std::mutex mutex_;
    Value::Data data_;
    size_t offset_ = 0;
};

}  // namespace

void NSStream::getBoundStreamsWithBufferSize_inputStream_outputStream(size_t bufferSize,
                                                                      std::shared_ptr<NSInputStream>* inputStream,
                                                                      std::shared_ptr<NSOutputStream>* outputStream) {
    // Both ends share ownership of the ring, so the one that lives longer can still drain it or
    // see that the other has closed.
    auto buffer = std::make_shared<BoundBuffer>(bufferSize);
    if (inputStream) *inputStream = std::make_shared<BoundInputStream>(buffer);
    if (outputStream) *outputStream = std::make_shared<BoundOutputStream>(buffer);
}

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithData(Value::Data data) {
    return std::make_shared<DataInputStream>(std::move(data));
}

void NSStream::open() {
    std::lock_guard lock(statusMutex_);
    // Opens only a stream that was never opened; one that is closed, at its end or failed stays as
    // it is.
    if (status_ == NSStreamStatusNotOpen) status_ = NSStreamStatusOpen;
}

void NSStream::close() {
    std::lock_guard lock(statusMutex_);
    // A failed stream keeps its error status through close(), so the failure can still be seen
    // afterwards.
    if (status_ != NSStreamStatusError) status_ = NSStreamStatusClosed;
}

NSStreamStatus NSStream::streamStatus() const {
    std::lock_guard lock(statusMutex_);
    return status_;
}

std::optional<NSError> NSStream::streamError() const {
    std::lock_guard lock(statusMutex_);
    return error_;
}

void NSStream::setStatus(NSStreamStatus status) {
    std::lock_guard lock(statusMutex_);
    // Only an open stream changes, so a read that finds the end while another thread closes the
    // stream does not overwrite the closed status.
    if (status_ == NSStreamStatusOpen) status_ = status;
}

void NSStream::failWith(NSError error) {
    std::lock_guard lock(statusMutex_);
    // Set whatever the status was, and under one lock with the error, so a caller that sees the
    // error status also finds the error.
    status_ = NSStreamStatusError;
    error_ = std::move(error);
}
