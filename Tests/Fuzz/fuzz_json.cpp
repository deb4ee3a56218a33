// Any bytes: parsing answers a value or an error. A parsed value writes back (compact and pretty) to text
// that parses to an equal value. An array's elements read in place (views) equal its parsed elements.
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
    if (const auto* elements = value->asArray()) {
        size_t i = 0;
        const bool read = NSJSONSerialization::enumerateArrayElementViewsWithData_usingBlock_error(bytes, [&](ValueView view) {
            if (i >= elements->size() || !(view.value() == (*elements)[i]) || view.type() != (*elements)[i].type()) std::abort();
            if (const auto* entries = (*elements)[i].asDictionary()) {
                for (const auto& [key, item] : *entries) {
                    if (!(view[key].value() == item)) std::abort();
                }
            }
            ++i;
            return true;
        });
        if (!read || i != elements->size()) std::abort();
    }
    return 0;
}
