#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// String helpers of the annotation excerpts.

// Every control or newline character replaced by one space, so an excerpt reads as one line.
std::string flattenedAnnotationString(std::string_view s);
// Non-overlapping literal occurrences of `other` in `s` ("aa" occurs twice in "aaaa"); 0 for an
// empty `other`.
size_t ae_occurrenceCountOfString(std::string_view s, std::string_view other);
