#include "Utilities/QVGraphicsStandIns.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "UIKit/UIKitResources.h"

void QVGraphicsLog(const char* file, int line, const std::string& message) {
    std::fprintf(stderr, "%s:%d %s\n", std::filesystem::path(file).filename().c_str(), line, message.c_str());
}

void QVGraphicsConsole(const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); }

std::string QVGraphicsCachesDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path dir = cache && *cache ? std::filesystem::path(cache)
                                                : std::filesystem::path(home ? home : ".") / ".cache";
    dir /= "MovieBrowser";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return dir.string();
}

std::string QVGraphicsBundleResourcePath(const std::string& fileName) {
    const std::filesystem::path path = std::filesystem::path(UIKitResourcesDirectory()) / fileName;
    return std::filesystem::exists(path) ? path.string() : std::string();
}

void QVGraphicsAssertionFailure(const char* condition) {
    std::fprintf(stderr, "Invalid parameter not satisfying: %s\n", condition);
}
