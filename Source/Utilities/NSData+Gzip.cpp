/*
 * Compresses and expands raw deflate data with zlib and computes CRC-32 checksums. Both stream
 * functions repeat one step: offer zlib a piece of input and of free output, then advance consumed
 * and produced by what it actually used. The output buffer grows when full and is cut to the
 * produced length at the end. The checksum is separate and isn't applied to the streams.
 */
#include "Utilities/NSData+Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace NSData_Gzip {

namespace {

// A negative value tells zlib to leave out header and trailer; 15 is the 32 KB window. Both
// directions must agree on the raw format.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 9;

// zlib counts in 32-bit units; larger buffers are fed in pieces.
constexpr size_t kMaxChunk = std::numeric_limits<uInt>::max();

}  // namespace

std::optional<Value::Data> gzipDeflate(const Value::Data& data) {
    if (data.empty()) return data;
    // The zeroed fields make zlib use its default allocator.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // deflateBound is enough for the whole output, so the loop below normally runs once.
    Value::Data out(deflateBound(&stream, static_cast<uLong>(data.size())));
    size_t consumed = 0;
    size_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced == out.size()) out.resize(out.size() + 16384);
        const size_t inputPiece = std::min(kMaxChunk, data.size() - consumed);
        const size_t outputPiece = std::min(kMaxChunk, out.size() - produced);
        stream.next_in = const_cast<Bytef*>(data.data() + consumed);
        stream.avail_in = static_cast<uInt>(inputPiece);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(outputPiece);
        // Z_FINISH may be given only with the last piece of input, since it ends the stream.
        // deflate then returns Z_OK while it needs more output space and Z_STREAM_END when done.
        const bool last = consumed + inputPiece == data.size();
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        consumed += inputPiece - stream.avail_in;
        produced += outputPiece - stream.avail_out;
    }
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

std::optional<Value::Data> gzipInflate(const Value::Data& data, size_t maxLength, bool* exceeded) {
    if (exceeded) *exceeded = false;
    if (data.empty()) return data;
    z_stream stream{};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK) return std::nullopt;

    // One byte more than allowed tells a stream that would exceed the bound from one that fills it exactly.
    const size_t capacity = maxLength == std::numeric_limits<size_t>::max() ? maxLength : maxLength + 1;
    const size_t step = std::max<size_t>(data.size() / 2, 4096);
    Value::Data out(std::min(capacity, data.size() + data.size() / 2));
    size_t consumed = 0;
    size_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced == out.size()) {
            // Leaves status at Z_OK, so the stream counts as not ended.
            if (out.size() == capacity) break;
            out.resize(std::min(capacity, out.size() + std::max(step, out.size() / 2)));
        }
        const size_t inputPiece = std::min(kMaxChunk, data.size() - consumed);
        const size_t outputPiece = std::min(kMaxChunk, out.size() - produced);
        stream.next_in = const_cast<Bytef*>(data.data() + consumed);
        stream.avail_in = static_cast<uInt>(inputPiece);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(outputPiece);
        // Once truncated input is used up, inflate can make no progress and returns Z_BUF_ERROR,
        // which ends the loop.
        status = inflate(&stream, Z_SYNC_FLUSH);
        consumed += inputPiece - stream.avail_in;
        produced += outputPiece - stream.avail_out;
    }
    const bool ended = status == Z_STREAM_END;
    if (exceeded) *exceeded = produced > maxLength;
    // inflateEnd stands first so that short-circuiting can't skip it and leak zlib's state.
    if (inflateEnd(&stream) != Z_OK || !ended || produced > maxLength) return std::nullopt;
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

uint32_t crc32(const void* bytes, size_t length) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(bytes);
    while (length > 0) {
        const size_t piece = std::min(kMaxChunk, length);
        // Passing the running value back in makes the pieces give the same checksum as one call
        // over all the bytes.
        crc = ::crc32(crc, p, static_cast<uInt>(piece));
        p += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace NSData_Gzip
