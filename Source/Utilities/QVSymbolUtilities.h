#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Symbols of other libraries, looked up at run time. Only libraries at the trusted paths the program
// fixes may be loaded: a path that comes from input (a feed, a file, the environment) could make the
// process run code of anyone's choosing, so any path not on the list is refused without being
// touched. The list starts empty. Loaded libraries stay loaded. Thread-safe.
class QVSymbolUtilities {
public:
    // The program's fixed list: exact paths (or library names such as "libc.so.6" that the system's
    // own search finds) as given to the loader.
    static void setTrustedFrameworkPaths(std::vector<std::string> paths);
    static std::vector<std::string> trustedFrameworkPaths();

    // The address of the named symbol; null when the path is not trusted, the library cannot be
    // loaded or the symbol is not in it.
    static void* symbolFromFrameworkPath_forSymbolName(std::string_view path, std::string_view symbolName);

    // The symbol read as a pointer to text (a `const char*` variable): that text when the pointer is
    // set and the text is UTF-8; nothing otherwise.
    static std::optional<std::string> stringFromFrameworkPath_forSymbolName(std::string_view path,
                                                                           std::string_view symbolName);
};
