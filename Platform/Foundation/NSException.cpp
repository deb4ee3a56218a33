#include "Foundation/NSException.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

NSException::NSException(std::string name, std::string reason, Value userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)) {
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
    std::unique_ptr<char*, decltype(&std::free)> symbols(
        ::backtrace_symbols(frames_.data(), static_cast<int>(frames_.size())), &std::free);
    if (!symbols) return lines;
    lines.reserve(frames_.size());
    for (size_t i = 0; i < frames_.size(); ++i) lines.emplace_back(symbols.get()[i]);
    return lines;
}

namespace NSAssertionDetail {

std::string describe(const Value& v) {
    if (v.isString()) return *v.asString();
    if (v.isNull()) return "(null)";
    if (v.isNumber() || v.isDate()) return v.stringValue();
    return v.description();
}

std::string formatDescription(std::string_view format, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(format.size());
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Skip flags, width, precision and length up to the conversion character.
        size_t j = i + 1;
        while (j < format.size() && std::string_view("0123456789.-+ #lhqzjtL").find(format[j]) != std::string_view::npos)
            ++j;
        if (j == format.size()) {
            out.append(format.substr(i));
            break;
        }
        out += next < arguments.size() ? arguments[next] : std::string("(null)");
        ++next;
        i = j;
    }
    return out;
}

}  // namespace NSAssertionDetail

void NSAssertionFailure(const char* function, const char* file, int line, std::string description) {
    Value info = Value::dictionary({{"function", function}, {"file", file}, {"line", line}});
    throw NSException(NSInternalInconsistencyException, std::move(description), std::move(info));
}
