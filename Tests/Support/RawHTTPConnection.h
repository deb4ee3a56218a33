#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One client connection to a server on 127.0.0.1, driven as a hostile or clumsy client would drive
// it: its request sent whole, a byte at a time or never ended; its answer read whole, a little at a
// time or not at all. Every wait is bounded, so a server that misbehaves fails the test rather than
// hanging it. Closed when destroyed.
class RawHTTPConnection {
public:
    using Milliseconds = std::chrono::milliseconds;

    // `receiveBuffer`: the socket's receive buffer, when not the system's (a client that reads slowly
    // holds the server's bytes in the server's own socket, not in its own).
    explicit RawHTTPConnection(int port, int receiveBuffer = 0);
    ~RawHTTPConnection();
    RawHTTPConnection(RawHTTPConnection&& other) noexcept;
    RawHTTPConnection& operator=(RawHTTPConnection&& other) noexcept;
    RawHTTPConnection(const RawHTTPConnection&) = delete;
    RawHTTPConnection& operator=(const RawHTTPConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends every byte; false once the server takes no more (it closed, or took nothing for 5 s).
    bool send(std::string_view bytes);
    // Sends the bytes one per segment, with `pause` after each: each is a read of its own for the server.
    bool sendByteByByte(std::string_view bytes, Milliseconds pause = Milliseconds(1));
    // Ends the client's side of the connection (it sends no more), keeping it open for the answer.
    void shutdownWriting();
    void close();

    struct Answer {
        int status = 0;
        std::string head;  // the status line and header lines, as sent
        std::string body;
        // The value of the first header `name` (any case), or empty.
        std::string header(std::string_view name) const;
    };
    // The next answer on the connection, framed by its Content-Length (a body without one runs to the
    // close); nothing when the connection ends first or `bound` passes.
    std::optional<Answer> receive(Milliseconds bound = Milliseconds(10000));
    // Up to `most` bytes of what the server has sent, waiting at most `bound` for the first; empty when
    // none came (*closed says whether the connection ended).
    std::string readSome(size_t most, Milliseconds bound, bool* closed = nullptr);
    // The first `length` bytes the server sends, left unread (so receive() still reads the whole answer);
    // fewer when the connection ends or `bound` passes first.
    std::string peek(size_t length, Milliseconds bound);
    // Everything the server sends until it closes the connection or `bound` passes; *closed says which.
    std::string readUntilClosed(Milliseconds bound, bool* closed = nullptr);
    // Whether the server closes the connection within `bound`; `trickle` is sent every 100 ms meanwhile
    // (a client still sending its request).
    bool closedByServer(Milliseconds bound, std::string_view trickle = {});

    // The answer at the start of `text` (what a connection read): nothing when its head is not whole.
    static std::optional<Answer> parse(std::string_view text);

private:
    // Reads what has come, waiting until `end` for something; false once the connection ended or the
    // time is up.
    bool readMore(std::chrono::steady_clock::time_point end);

    int fd_ = -1;
    std::string pending_;  // read but not yet taken by receive()
};
