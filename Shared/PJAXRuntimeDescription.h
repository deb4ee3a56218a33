#pragma once

#include <cstdint>
#include <string>

// The spoken text of a run time in whole minutes ("1 hour 35 minutes"), from the accessibility
// string table.
std::string PJAXRuntimeDescription(int64_t minutes);
