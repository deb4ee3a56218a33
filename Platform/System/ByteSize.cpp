#include "System/ByteSize.h"

#include <cstdio>

namespace {

constexpr uint64_t kByteSizeKB = uint64_t{1} << 10, kByteSizeMB = uint64_t{1} << 20, kByteSizeGB = uint64_t{1} << 30;

std::string byteSizeTenths(uint64_t bytes, uint64_t unit, const char* name) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / static_cast<double>(unit), name);
    return text;
}

}  // namespace

std::string ByteSize::describe(uint64_t bytes) {
    if (bytes >= kByteSizeGB && bytes % kByteSizeGB == 0) return std::to_string(bytes / kByteSizeGB) + " GB";
    if (bytes >= kByteSizeMB && bytes % kByteSizeMB == 0) return std::to_string(bytes / kByteSizeMB) + " MB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string ByteSize::describeRounded(uint64_t bytes) {
    if (bytes >= kByteSizeGB) return bytes % kByteSizeGB == 0 ? describe(bytes) : byteSizeTenths(bytes, kByteSizeGB, "GB");
    if (bytes >= kByteSizeMB) return bytes % kByteSizeMB == 0 ? describe(bytes) : byteSizeTenths(bytes, kByteSizeMB, "MB");
    if (bytes < kByteSizeKB) return describe(bytes);
    const uint64_t kilobytes = (bytes + kByteSizeKB / 2) / kByteSizeKB;
    return kilobytes < 1024 ? std::to_string(kilobytes) + " KB" : byteSizeTenths(bytes, kByteSizeMB, "MB");
}
