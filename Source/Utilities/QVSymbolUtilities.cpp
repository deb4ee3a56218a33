/*
 * Looks up symbols in libraries loaded on demand, but only from paths on a list the program sets.
 * The list and the handles already opened share one mutex-guarded state, which is created on first
 * use and never destroyed. The text lookup builds on the address lookup and copies what it finds.
 */
#include "Utilities/QVSymbolUtilities.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "Foundation/NSString.h"

namespace {

struct State {
    std::mutex mutex;
    std::vector<std::string> trusted;
    // The transparent comparison lets find() take a string_view without building a string.
    std::map<std::string, void*, std::less<>> loaded;  // handles are never closed
};

State& state() {
    static auto& s = *new State();
    return s;
}

}  // namespace

void QVSymbolUtilities::setTrustedFrameworkPaths(std::vector<std::string> paths) {
    std::lock_guard lock(state().mutex);
    state().trusted = std::move(paths);
}

std::vector<std::string> QVSymbolUtilities::trustedFrameworkPaths() {
    std::lock_guard lock(state().mutex);
    return state().trusted;
}

void* QVSymbolUtilities::symbolFromFrameworkPath_forSymbolName(std::string_view path, std::string_view symbolName) {
    void* handle = nullptr;
    {
        std::lock_guard lock(state().mutex);
        State& s = state();
        // The path must equal an entry exactly. This test precedes the handle lookup, so a library
        // already loaded is refused too once its path has left the list.
        if (path.empty() || std::find(s.trusted.begin(), s.trusted.end(), path) == s.trusted.end()) return nullptr;
        if (auto it = s.loaded.find(path); it != s.loaded.end()) {
            handle = it->second;
        } else {
            const std::string pathText(path);
            handle = ::dlopen(pathText.c_str(), RTLD_LAZY);
            // A failed load is not remembered, so a later call tries again.
            if (!handle) return nullptr;
            s.loaded.emplace(pathText, handle);
        }
    }
    // The handle stays usable after the lock is released because it is never closed. The name is
    // copied because dlsym needs a terminated string, which a string_view does not promise.
    const std::string name(symbolName);
    return ::dlsym(handle, name.c_str());
}

std::optional<std::string> QVSymbolUtilities::stringFromFrameworkPath_forSymbolName(std::string_view path,
                                                                                   std::string_view symbolName) {
    // dlsym gives the address of the pointer variable, so one dereference yields the text; the
    // symbol must therefore name such a variable, not a character array.
    auto* symbol = static_cast<const char* const*>(symbolFromFrameworkPath_forSymbolName(path, symbolName));
    if (!symbol || !*symbol) return std::nullopt;
    std::string text(*symbol);
    if (!NSString::isValidUTF8(text)) return std::nullopt;
    return text;
}
