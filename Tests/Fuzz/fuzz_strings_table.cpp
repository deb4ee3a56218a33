// String tables come from resource files, and their values are used as formats: parse the bytes as
// a table, then format with every value so that a hostile translation cannot crash either step.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto table = NSBundle::parseStringsTable(bytes, &error);
    if (!table) return 0;
    for (const auto& [key, value] : *table) {
        const std::string formatted = NSString::stringWithFormat(value, key, 42, -1.5, nullptr, 'x', value);
        (void)NSString::length(formatted);
        (void)NSString::stringByRemovingPercentEncoding(value);
        (void)NSString::capitalizedString(key);
    }
    return 0;
}
