/*
 * Reads process and machine memory figures from proc text files and hands them out in bytes. The
 * 32-bit call goes through the 64-bit one, which supplies the system's page size and the /proc
 * root to the reader that takes any root. That reader gathers the figures in locals and writes to
 * the caller's pointers only after all requested ones were found. A product too large for 64 bits
 * sticks at the largest value instead of wrapping.
 */
#include "QVMemoryStatistics.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>

namespace {

constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

// 2^63 times 4096 does not fit in 64 bits, so the answer is kMax64 and not the wrapped product,
// which would be 0.
uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? kMax64 : product;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Files under /proc report a size of 0, so the text goes into a fixed buffer rather than one
    // sized from the file; anything past 64 KiB is cut off.
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the stream's fail bit, which is expected here; gcount
    // tells how many bytes came.
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::optional<uint64_t> parseUnsigned(std::string_view text) {
    uint64_t value = 0;
    // from_chars takes no leading blank or sign and stops at the first non-digit: "12kB" gives 12,
    // while "-1", an empty text or a number above 64 bits gives nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// The first two fields of statm: total program size and resident set, in pages.
bool readStatm(const std::string& path, uint64_t pageSize, uint64_t* virtualSize, uint64_t* residentSize) {
    auto text = readSmallFile(path);
    if (!text) return false;
    std::istringstream fields(*text);
    std::string size, resident;
    if (!(fields >> size >> resident)) return false;
    auto pages = parseUnsigned(size), residentPages = parseUnsigned(resident);
    if (!pages || !residentPages) return false;
    // 300 pages of 4096 bytes give 1,228,800 bytes.
    if (virtualSize) *virtualSize = saturatingMultiply(*pages, pageSize);
    if (residentSize) *residentSize = saturatingMultiply(*residentPages, pageSize);
    return true;
}

// "Key:   1234 kB" lines of meminfo, in bytes.
std::optional<uint64_t> meminfoValue(const std::string& text, std::string_view key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The size test comes first so that line[key.size()] is in range; the colon test keeps a
        // key from matching a longer one that begins with it.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':') continue;
        std::istringstream fields(line.substr(key.size() + 1));
        std::string number, unit;
        if (!(fields >> number)) return std::nullopt;
        // The unit may be missing; it then stays empty and the number is taken as bytes. "2048 kB"
        // gives 2,097,152.
        fields >> unit;
        auto value = parseUnsigned(number);
        if (!value) return std::nullopt;
        return unit == "kB" ? saturatingMultiply(*value, 1024) : *value;
    }
    return std::nullopt;
}

} // namespace

uint32_t QVSaturateMemoryFigure(uint64_t bytes) {
    return bytes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(bytes);
}

bool QVGetMemoryStatisticsFromProc(const std::string& procRoot, uint64_t pageSize, uint64_t* virtualSize, uint64_t* residentSize,
                                   uint64_t* freeMemory, uint64_t* totalMemory) {
    uint64_t v = 0, r = 0, f = 0, t = 0;
    if ((virtualSize || residentSize) && !readStatm(procRoot + "/self/statm", pageSize, &v, &r)) return false;
    if (freeMemory || totalMemory) {
        auto text = readSmallFile(procRoot + "/meminfo");
        if (!text) return false;
        auto freeBytes = meminfoValue(*text, "MemFree");
        auto totalBytes = meminfoValue(*text, "MemTotal");
        // A missing figure fails the call only when it was asked for; the 0 put in its place below
        // never reaches the caller.
        if ((freeMemory && !freeBytes) || (totalMemory && !totalBytes)) return false;
        f = freeBytes.value_or(0);
        t = totalBytes.value_or(0);
    }
    if (virtualSize) *virtualSize = v;
    if (residentSize) *residentSize = r;
    if (freeMemory) *freeMemory = f;
    if (totalMemory) *totalMemory = t;
    return true;
}

bool QVGetMemoryStatistics64(uint64_t* virtualSize, uint64_t* residentSize, uint64_t* freeMemory, uint64_t* totalMemory) {
    if (!virtualSize && !residentSize && !freeMemory && !totalMemory) return true;
    const long page = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, hence the fallback page size.
    return QVGetMemoryStatisticsFromProc("/proc", page > 0 ? static_cast<uint64_t>(page) : 4096, virtualSize, residentSize,
                                         freeMemory, totalMemory);
}

bool QVGetMemoryStatistics(uint32_t* virtualSize, uint32_t* residentSize, uint32_t* freeMemory, uint32_t* totalMemory) {
    uint64_t v = 0, r = 0, f = 0, t = 0;
    // Null pointers are passed on as null, so a figure nobody wants is not read and cannot fail
    // the call.
    if (!QVGetMemoryStatistics64(virtualSize ? &v : nullptr, residentSize ? &r : nullptr, freeMemory ? &f : nullptr,
                                 totalMemory ? &t : nullptr))
        return false;
    if (virtualSize) *virtualSize = QVSaturateMemoryFigure(v);
    if (residentSize) *residentSize = QVSaturateMemoryFigure(r);
    if (freeMemory) *freeMemory = QVSaturateMemoryFigure(f);
    if (totalMemory) *totalMemory = QVSaturateMemoryFigure(t);
    return true;
}
