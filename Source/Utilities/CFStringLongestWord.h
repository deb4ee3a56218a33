#pragma once

#include <optional>
#include <string>
#include <string_view>

// The longest among the first ten tokens of the string, split at word boundaries in the current
// locale (the tokens are the words and the runs of other characters between them); lengths count
// UTF-16 units and the earliest token wins a tie. Nothing for a string without tokens (empty).
std::optional<std::string> CFStringCopyLongestWordInString(std::string_view string);
