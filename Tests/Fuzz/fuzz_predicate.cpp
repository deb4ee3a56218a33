// Any text: parsing a predicate format answers a predicate or a reason, never a crash or a deep
// recursion. A parsed predicate's own format parses again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Foundation/NSPredicate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const Value::Array arguments = {Value("title"), Value(42), Value(2.5), Value::array({"a", "b"})};
    std::string error;
    auto predicate = NSPredicate::parse(text, arguments, &error);
    if (!predicate) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (!NSPredicate::parse(predicate->predicateFormat(), {}, &error)) std::abort();
    return 0;
}
