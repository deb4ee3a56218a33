#pragma once

#include <string>

#include "Foundation/NSData.h"

// All the bytes of the file at path, as text; "<unreadable>" when it cannot be read.
inline std::string textOfFile(const std::string& path) {
    const auto bytes = NSData::dataWithContentsOfFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}
