/*
 * Builds exceptions that carry a name, a reason and the call stack at construction. The stack is
 * kept as raw addresses and turned into text only on request. Raising and failed assertions both
 * go through the constructor, so both record it.
 */
#include "Foundation/NSException.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

NSException::NSException(std::string name, std::string reason, Value userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {
    // Built from the members, since the parameters have been moved from by now.
    what_ = name_ + ": " + reason_;
    // Raising is rare (programming errors), so recording the return addresses is affordable.
    void* frames[64];
    int count = ::backtrace(frames, 64);
    frames_.assign(frames, frames + count);
}

void NSException::raise(std::string name, std::string reason, Value userInfo) {
    throw NSException(std::move(name), std::move(reason), std::move(userInfo));
}

std::vector<std::string> NSException::callStackSymbols() const {
    std::vector<std::string> lines;
    if (frames_.empty()) return lines;
    // The result is one allocated block holding pointers and text, so a single free releases it
    // all.
    std::unique_ptr<char*, decltype(&std::free)> symbols(
        ::backtrace_symbols(frames_.data(), static_cast<int>(frames_.size())), &std::free);
    if (!symbols) return lines;
    lines.reserve(frames_.size());
    for (size_t i = 0; i < frames_.size(); ++i) lines.emplace_back(symbols.get()[i]);
    return lines;
}

void NSAssertionFailure(const char* function, const char* file, int line, std::string description) {
    Value info = Value::dictionary({{"function", function}, {"file", file}, {"line", line}});
    throw NSException(NSInternalInconsistencyException, std::move(description), std::move(info));
}
