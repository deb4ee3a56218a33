#pragma once

// Temporary bridges for the image and colour additions to facilities that other parts of the
// framework and platform provide: the logger, the console, the caches directory, the main bundle's
// resources and the framework's assertion. Each is one small function, to be pointed at the real one.
#include <string>

// The logger's logFile:lineNumber:format: line.
void QVGraphicsLog(const char* file, int line, const std::string& message);
// A plain console line.
void QVGraphicsConsole(const std::string& message);
// The application's caches directory.
std::string QVGraphicsCachesDirectory();
// The path of a resource of the main bundle (name with its extension); empty when missing.
std::string QVGraphicsBundleResourcePath(const std::string& fileName);
// A programmer error: reports "Invalid parameter not satisfying: <condition>".
void QVGraphicsAssertionFailure(const char* condition);

#define QV_GRAPHICS_ASSERT(condition)                   \
    do {                                                \
        if (!(condition)) QVGraphicsAssertionFailure(#condition); \
    } while (0)
