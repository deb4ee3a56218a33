#pragma once

#include <cstdlib>
#include <string>

// A sanitizer build of one of our programs reports the caches and per-thread state system libraries
// never free, as the test programs would without their own suppressions: a test starting such a
// program as a child hands it the same list. Empty when the environment already says what to do.
inline std::string childLeakSuppressions() {
    if (std::getenv("LSAN_OPTIONS")) return {};
    return "LSAN_OPTIONS=suppressions=" MB_TEST_DATA_DIR "/../Sanitizers/lsan.supp";
}
