#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class NSInputStream;
class NSOutputStream;

enum NSStreamStatus : int {
    NSStreamStatusNotOpen = 0,
    NSStreamStatusOpening = 1,
    NSStreamStatusOpen = 2,
    NSStreamStatusReading = 3,
    NSStreamStatusWriting = 4,
    NSStreamStatusAtEnd = 5,
    NSStreamStatusClosed = 6,
    NSStreamStatusError = 7,
};

// Byte streams read or written by blocking calls (no run-loop scheduling: a reader or writer waits on
// its own thread). Every member is safe from any thread; in particular one thread may close a stream
// while another is blocked in read or write, which then returns at once.
class NSStream : public NSObject {
public:
    // A bound pair: what is written to the output stream is read from the input stream, through a
    // buffer of `bufferSize` bytes (at least 1). A write waits while the buffer is full and writes
    // what fits; a read waits while it is empty. Closing the output stream ends the input stream once
    // it is drained (read answers 0); closing the input stream makes writes fail (-1).
    static void getBoundStreamsWithBufferSize_inputStream_outputStream(size_t bufferSize,
                                                                       std::shared_ptr<NSInputStream>* inputStream,
                                                                       std::shared_ptr<NSOutputStream>* outputStream);

    virtual void open();
    virtual void close();
    NSStreamStatus streamStatus() const;
    // The failure, once the status is NSStreamStatusError.
    std::optional<NSError> streamError() const;

protected:
    void setStatus(NSStreamStatus status);
    void failWith(NSError error);

private:
    mutable std::mutex statusMutex_;
    NSStreamStatus status_ = NSStreamStatusNotOpen;
    std::optional<NSError> error_;
};

class NSInputStream : public NSStream {
public:
    // A stream over bytes held in memory.
    static std::shared_ptr<NSInputStream> inputStreamWithData(Value::Data data);

    // Up to maxLength bytes into buffer: the count read (> 0), 0 at the end of the stream, -1 when the
    // stream is not open or failed.
    virtual long read_maxLength(uint8_t* buffer, size_t maxLength) = 0;
    // Whether a read would not wait (there are bytes, or the end has come).
    virtual bool hasBytesAvailable() const = 0;
};

class NSOutputStream : public NSStream {
public:
    // Up to length bytes: the count written (> 0), or -1 when the stream is not open or failed.
    virtual long write_maxLength(const uint8_t* buffer, size_t length) = 0;
    // Whether a write would not wait.
    virtual bool hasSpaceAvailable() const = 0;
};
