#include "System/ByteSize.h"

std::string ByteSize::describe(uint64_t bytes) {
    constexpr uint64_t kMB = uint64_t{1} << 20, kGB = uint64_t{1} << 30;
    if (bytes >= kGB && bytes % kGB == 0) return std::to_string(bytes / kGB) + " GB";
    if (bytes >= kMB && bytes % kMB == 0) return std::to_string(bytes / kMB) + " MB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
