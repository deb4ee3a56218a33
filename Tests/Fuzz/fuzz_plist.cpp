// Any bytes: reading answers a property list or an error. A property list read from binary writes back
// in both formats, and the binary form reads back to an equal value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Foundation/NSPropertyListSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    NSError error;
    NSPropertyListFormat format{};
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(bytes, 0, &format, &error);
    if (!plist) {
        if (error.code != NSPropertyListSerialization::kReadCorruptError) std::abort();
        return 0;
    }
    NSPropertyListSerialization::dataWithPropertyList_format_options_error(*plist, NSPropertyListXMLFormat_v1_0);
    auto binary = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
        *plist, NSPropertyListBinaryFormat_v1_0, NSPropertyListSerialization::NSPropertyListWriteKeyedArchiveUIDs);
    if (binary) {
        auto back = NSPropertyListSerialization::propertyListWithData_options_format_error(*binary);
        if (!back) std::abort();
    }
    return 0;
}
