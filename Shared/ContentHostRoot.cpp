/*
 * Reads the root from the environment, cutting trailing slashes because feed paths begin with one.
 */
#include "ContentHostRoot.h"

#include <cstdlib>

std::string contentHostRoot() {
    const char* root = std::getenv("MB_CONTENT_HOST");
    std::string text = root && *root ? root : "http://127.0.0.1:8642";
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}
