#pragma once

#include <string>

// A stand-in for the desktop's opener, written as `<folder>/<name>` ("xdg-open", "gio") for a test
// that points UIApplication's opener search at its folder (so the machine's own opener is never
// started): it writes its argument count and its arguments, a line each, to `<folder>/opened.txt`
// (whole, through a rename) and ends with `status`.
void writeStandInOpener(const std::string& folder, const std::string& name, int status);
