#pragma once

#include <string>
#include <string_view>

#include "Foundation/NSString.h"

// A plain console line, as the platform's NSLog writes it: "<date> <process>[<pid>:<thread>] <message>"
// on standard error, the message formatted as NSString::stringWithFormat does. For code that writes
// console lines rather than going through the framework's logger.
void NSLogv(std::string_view message);

template <class... Args>
void NSLog(std::string_view format, const Args&... args) {
    NSLogv(NSString::stringWithFormat(format, args...));
}
