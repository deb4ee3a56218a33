// Any bytes: reading answers a property list or an error. A property list read writes back in both
// formats, and what each writes reads back.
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
    // What the XML writer writes, the reader reads: a refusal there would set a store's own file aside.
    if (auto xml = NSPropertyListSerialization::dataWithPropertyList_format_options_error(*plist, NSPropertyListXMLFormat_v1_0)) {
        if (!NSPropertyListSerialization::propertyListWithData_options_format_error(*xml)) std::abort();
    }
    auto binary = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
        *plist, NSPropertyListBinaryFormat_v1_0, NSPropertyListSerialization::NSPropertyListWriteKeyedArchiveUIDs);
    if (binary) {
        auto back = NSPropertyListSerialization::propertyListWithData_options_format_error(*binary);
        if (!back) std::abort();
    }
    return 0;
}
