#include "System/ByteSize.h"


namespace {

constexpr uint64_t kByteSizeKB = uint64_t{1} << 10, kByteSizeMB = uint64_t{1} << 20, kByteSizeGB = uint64_t{1} << 30;

// The tenths of units in bytes, rounded half up, counted without overflow near 2^64.
uint64_t byteSizeRoundedTenths(uint64_t bytes, uint64_t unit) {
    return bytes / unit * 10 + ((bytes % unit) * 10 + unit / 2) / unit;
}

std::string byteSizeTenths(uint64_t tenths, const char* name) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + name;
}

}  // namespace

std::string ByteSize::describe(uint64_t bytes) {
    if (bytes >= kByteSizeGB && bytes % kByteSizeGB == 0) return std::to_string(bytes / kByteSizeGB) + " GB";
    if (bytes >= kByteSizeMB && bytes % kByteSizeMB == 0) return std::to_string(bytes / kByteSizeMB) + " MB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string ByteSize::describeRounded(uint64_t bytes) {
    // A size that rounds up to a whole unit of the next size is said in that one: "1.0 GB", not "1024.0 MB".
    if (bytes >= kByteSizeGB) return bytes % kByteSizeGB == 0 ? describe(bytes) : byteSizeTenths(byteSizeRoundedTenths(bytes, kByteSizeGB), "GB");
    if (bytes >= kByteSizeMB) {
        if (bytes % kByteSizeMB == 0) return describe(bytes);
        const uint64_t tenths = byteSizeRoundedTenths(bytes, kByteSizeMB);
        return tenths < 10240 ? byteSizeTenths(tenths, "MB") : byteSizeTenths(byteSizeRoundedTenths(bytes, kByteSizeGB), "GB");
    }
    if (bytes < kByteSizeKB) return describe(bytes);
    const uint64_t kilobytes = (bytes + kByteSizeKB / 2) / kByteSizeKB;
    return kilobytes < 1024 ? std::to_string(kilobytes) + " KB" : byteSizeTenths(byteSizeRoundedTenths(bytes, kByteSizeMB), "MB");
}
