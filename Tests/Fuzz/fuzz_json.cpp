// Any bytes: parsing answers a value or an error. A parsed value writes back (compact and pretty) to text
// that parses to an equal value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Foundation/NSJSONSerialization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    NSError error;
    auto value = NSJSONSerialization::JSONObjectWithData_options_error(
        bytes, NSJSONSerialization::NSJSONReadingFragmentsAllowed, &error);
    if (!value) {
        if (error.code != NSJSONSerialization::kReadCorruptError) std::abort();
        return 0;
    }
    for (unsigned options : {0u, 1u | 8u}) {
        auto text = NSJSONSerialization::stringWithJSONObject_options_error(
            *value, options | NSJSONSerialization::NSJSONWritingFragmentsAllowed);
        if (!text) std::abort();
        auto back = NSJSONSerialization::JSONObjectWithData_options_error(
            *text, NSJSONSerialization::NSJSONReadingFragmentsAllowed);
        if (!back || !(*back == *value)) std::abort();
    }
    return 0;
}
