#pragma once

#include <cstdint>
#include <string>

// How sizes are said to a person, in one set of units: a megabyte is 2^20 bytes and a gigabyte 2^30,
// as the limits are set, so that a size and the limit it is held to read alike.
class ByteSize {
public:
    // A limit, said exactly: "16 MB" for whole mebibytes, "16 GB" for whole gibibytes, else the bytes
    // ("1 byte", "1500 bytes").
    static std::string describe(uint64_t bytes);
    // A size, said as a person reads it: from a gigabyte, resp. a megabyte, on whole ones as describe
    // says them, else to a tenth ("2.3 GB", "1.5 MB"); from a kilobyte on whole kilobytes ("340 KB");
    // else the bytes.
    static std::string describeRounded(uint64_t bytes);
};
