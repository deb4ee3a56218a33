#pragma once

#include <string>

// Leaves a UNIX socket's file at `path` (bound, then closed: the file stays): a file that is neither
// regular, nor a pipe, nor one of the machine's devices, for tests of what readers refuse. False
// when it could not be made (a path longer than a socket address holds, among others).
bool placeSocketFile(const std::string& path);
