#pragma once

#include <cstdint>
#include <string>

// How a limit or a size is said in messages: "16 MB" for whole mebibytes, "16 GB" for whole gibibytes,
// else the bytes ("1 byte", "1500 bytes").
class ByteSize {
public:
    static std::string describe(uint64_t bytes);
};
