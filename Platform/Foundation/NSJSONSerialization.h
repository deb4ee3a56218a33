#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSError.h"
#include "Foundation/Value.h"
#include "Foundation/ValueView.h"

// JSON reading and writing between bytes and Value.
//
// Reading keeps integers that fit in 64 signed bits as integers and turns every other number into a
// real. Invalid UTF-8, a syntax error, nesting deeper than 1024 levels or a top-level scalar (unless
// fragments are allowed) answer an empty optional and an error in NSCocoaErrorDomain, code 3840.
// Writing accepts strings, numbers, booleans, null, arrays and dictionaries; dates, data, objects and
// non-finite reals are refused with an error (code 3852).
class NSJSONSerialization {
public:
    enum ReadingOptions : unsigned {
        NSJSONReadingMutableContainers = 1 << 0,
        NSJSONReadingMutableLeaves = 1 << 1,
        NSJSONReadingFragmentsAllowed = 1 << 2,
        NSJSONReadingAllowFragments = NSJSONReadingFragmentsAllowed,
    };
    enum WritingOptions : unsigned {
        NSJSONWritingPrettyPrinted = 1 << 0,
        // Keys are always written in sorted order (Value keeps dictionaries sorted); the flag is accepted
        // for the platform's sake.
        NSJSONWritingSortedKeys = 1 << 1,
        NSJSONWritingFragmentsAllowed = 1 << 2,
        NSJSONWritingWithoutEscapingSlashes = 1 << 3,
    };

    static constexpr int64_t kReadCorruptError = 3840;
    static constexpr int64_t kWriteInvalidError = 3852;

    static std::optional<Value> JSONObjectWithData_options_error(std::string_view data, unsigned options = 0,
                                                                 NSError* error = nullptr);
    static std::optional<Value> JSONObjectWithData_options_error(const Value::Data& data, unsigned options = 0,
                                                                 NSError* error = nullptr);

    // Reads a text whose top level is an array and hands its elements, in order, to `each`, each one
    // converted only when it is reached; stops as soon as `each` answers false. The whole text is
    // validated first, as JSONObjectWithData does, so an element is never handed out of a broken text.
    // For list feeds of which a reader keeps only the first elements. Answers false (and the error)
    // for text that is not JSON or whose top level is not an array.
    static bool enumerateArrayElementsWithData_usingBlock_error(std::string_view data,
                                                                const std::function<bool(const Value&)>& each,
                                                                NSError* error = nullptr);
    // The same, handing out views of the elements where the parser left them instead of Values: no
    // element is copied, and a reader that looks up a few fields of each pays for those alone. A
    // view, and all it leads to, is valid during the call to `each` only.
    static bool enumerateArrayElementViewsWithData_usingBlock_error(std::string_view data,
                                                                    const std::function<bool(ValueView)>& each,
                                                                    NSError* error = nullptr);
    // A text longer than two pieces is checked and read in pieces of about this many bytes (1 MiB unless
    // set; for tests), so that the memory a thread keeps for the next text stays that of a piece.
    static size_t enumerationPieceBytes();
    static void setEnumerationPieceBytes(size_t bytes);

    static std::optional<Value::Data> dataWithJSONObject_options_error(const Value& object, unsigned options = 0,
                                                                       NSError* error = nullptr);
    // The same text as a string, for callers that want text rather than bytes.
    static std::optional<std::string> stringWithJSONObject_options_error(const Value& object, unsigned options = 0,
                                                                         NSError* error = nullptr);

    // Whether dataWithJSONObject would accept the value: an array or dictionary at the top (a scalar with
    // fragmentsAllowed), and only JSON-representable values inside.
    static bool isValidJSONObject(const Value& object, bool fragmentsAllowed = false);
};
