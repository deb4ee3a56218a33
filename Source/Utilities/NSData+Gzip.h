#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Foundation/Value.h"

// Raw deflate streams (RFC 1951) through zlib. Despite the name, no gzip or zlib header or trailer
// is written or expected: the bytes begin directly with a deflate block.
namespace NSData_Gzip {

// What gzipInflate expands to at most when the caller gives no bound of its own.
inline constexpr size_t kDefaultInflateLimit = 64u << 20;

// Compresses at level 9 (window bits -15, memory level 9, default strategy). Empty data is given
// back as it is; nothing when zlib cannot start.
std::optional<Value::Data> gzipDeflate(const Value::Data& data);

// Expands a raw deflate stream. Empty data is given back as it is. A damaged or truncated stream
// gives nothing, and so does a stream that would expand beyond maxLength bytes (so a few hostile
// bytes cannot become gigabytes). Bytes after the end of the stream are ignored. `exceeded`, when
// given, tells the last case from a damaged stream.
std::optional<Value::Data> gzipInflate(const Value::Data& data, size_t maxLength = kDefaultInflateLimit,
                                       bool* exceeded = nullptr);

// zlib's CRC-32 of the bytes (0 for none).
uint32_t crc32(const void* bytes, size_t length);
inline uint32_t crc32(const Value::Data& data) { return crc32(data.data(), data.size()); }

}  // namespace NSData_Gzip
