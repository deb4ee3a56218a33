/*
 * Thin one-step helpers that hand messages to stderr or the system log and look up paths through
 * Foundation, keeping no state between calls.
 */
#include "Utilities/QVGraphicsStandIns.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSString.h"
#include "System/SystemLog.h"

void QVGraphicsLog(const char* file, int line, const std::string& message) {
    std::fprintf(stderr, "%s:%d %s\n", std::filesystem::path(file).filename().c_str(), line, message.c_str());
}

void QVGraphicsConsole(const std::string& message) { SystemLog::writeStandardError(message); }

std::string QVGraphicsCachesDirectory() {
    const std::string dir = NSApplicationDirectories::caches();
    NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(dir, true, {}, nullptr);
    return dir;
}

std::string QVGraphicsBundleResourcePath(const std::string& fileName) {
    // The lookup takes name and type apart, so "photo.png" is asked for as "photo" and "png".
    return NSBundle::mainBundle()
        ->pathForResource_ofType(NSString::stringByDeletingPathExtension(fileName), NSString::pathExtension(fileName))
        .value_or(std::string());
}

void QVGraphicsAssertionFailure(const char* condition) {
    // Reports and returns, so execution goes on after the failed condition.
    std::fprintf(stderr, "Invalid parameter not satisfying: %s\n", condition);
}
