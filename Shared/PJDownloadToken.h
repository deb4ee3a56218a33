#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The time-windowed download token that every relative path fetched from the content host carries:
// an expiry time and a digest over the expiry, the path and a key shared with the server. The content
// host checks it with the same routines. The key is a parameter so that it never has to be written
// anywhere else (and is never logged).

// The values the application signs with.
inline constexpr std::string_view kPJDownloadTokenKey = "Qm4TzRw8LpXc2VnB7hKd";
inline constexpr std::string_view kPJDownloadTokenParameterName = "downloadKey3";
inline constexpr uint32_t kPJDownloadTokenWindow = 28800;  // 8 hours
// The parameter name used when none is given.
inline constexpr std::string_view kPJDownloadTokenDefaultParameterName = "__gda__";

// Result codes (0 is success).
enum PJDownloadTokenResult : int {
    kPJDownloadTokenOK = 0,
    kPJDownloadTokenPathMissing = -1,
    kPJDownloadTokenPathEmpty = -2,
    kPJDownloadTokenKeyMissing = -3,
    kPJDownloadTokenKeyEmpty = -4,
    // Out of memory for the expiry or the token: kept for the codes' sake; allocation failures throw here.
    kPJDownloadTokenNoMemoryForExpiry = -5,
    kPJDownloadTokenNoMemoryForToken = -6,
    // A parameter name shorter than 5 or longer than 12 characters, or no place for the signed path.
    kPJDownloadTokenBadName = -101,
};

// Computes the token of path for the expiry time + window (time 0 means now, in whole seconds since
// 1970; the sum wraps at 32 bits). Missing inputs are empty optionals. The expiry goes to *expiry and
// the 32 lower-case hexadecimal digits to *token, each when given.
int PJComputeDownloadToken(std::optional<std::string_view> path, uint32_t time, uint32_t window,
                           std::optional<std::string_view> key, std::optional<std::string_view> extra, uint32_t* expiry,
                           std::string* token);

// Appends "<name>=<expiry>_<token>" to path, after "&" when the path already has a "?", otherwise
// after "?". Without a name the parameter is "__gda__". *signedPath must be empty on entry: a string
// that already holds text is left as it is and the call fails with kPJDownloadTokenBadName.
int PJAppendDownloadToken(std::optional<std::string_view> path, uint32_t time, uint32_t window,
                          std::optional<std::string_view> key, std::optional<std::string_view> extra,
                          std::optional<std::string_view> name, uint32_t* expiry, std::string* signedPath);
