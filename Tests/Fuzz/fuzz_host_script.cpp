// Host scripts come from the command line and from files: any bytes must parse to actions or to an
// error with a line number, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Hosts/HostScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    HostScriptError error;
    const auto script = HostScript::parse(source, &error);
    if (!script) {
        if (error.line < 1 || error.message.empty()) std::abort();
        (void)error.description();
        return 0;
    }
    for (const HostAction& action : script->actions) {
        if (action.line < 1) std::abort();
    }
    return 0;
}
