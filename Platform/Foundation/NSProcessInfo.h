#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"

struct NSOperatingSystemVersion {
    int64_t majorVersion = 0;
    int64_t minorVersion = 0;
    int64_t patchVersion = 0;
    bool operator==(const NSOperatingSystemVersion&) const = default;
};

// The running process and the machine it runs on. Thread-safe.
class NSProcessInfo : public NSObject {
public:
    static std::shared_ptr<NSProcessInfo> processInfo();

    // main() hands its arguments over once at start-up.
    static void setArguments(int argc, const char* const* argv);
    std::vector<std::string> arguments() const;

    // The name of the program (its file name, without directories).
    std::string processName() const;
    int processIdentifier() const;
    // The environment as the process sees it now.
    std::map<std::string, std::string> environment() const;
    // Unique across processes and time: host, process id, time and a counter.
    std::string globallyUniqueString() const;
    std::string hostName() const;
    // Bytes of physical memory.
    uint64_t physicalMemory() const;
    unsigned processorCount() const;
    unsigned activeProcessorCount() const;
    // The kernel's release, e.g. 6.1.0 from "6.1.0-18-amd64".
    NSOperatingSystemVersion operatingSystemVersion() const;
    std::string operatingSystemVersionString() const;
    bool isOperatingSystemAtLeastVersion(NSOperatingSystemVersion version) const;
    // Seconds since the machine started (monotonic clock).
    NSTimeInterval systemUptime() const;
};
