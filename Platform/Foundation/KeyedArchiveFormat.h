#pragma once

#include <string>
#include <string_view>

// What the keyed archiver and unarchiver agree on about the archive's layout.
namespace keyed_archive {

// Objects nested deeper than this are refused, both ways.
inline constexpr int kMaxDepth = 256;

// Keys of the archive's own ($class, $classname...) begin with "$"; a coder key that does too is
// written with one more "$" in front, and the unarchiver removes it.
inline std::string archiveKey(std::string_view key) {
    if (key.empty() || key.front() != '$') return std::string(key);
    std::string out;
    out.reserve(key.size() + 1);
    out += '$';
    out += key;
    return out;
}

}  // namespace keyed_archive
