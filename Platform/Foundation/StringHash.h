#pragma once

#include <functional>
#include <string_view>

// A string hash that also takes string views, so unordered maps keyed by std::string can be searched
// with a view without building a string: std::unordered_map<std::string, T, StringHash, std::equal_to<>>.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
