#include "Utilities/NSFileManager+QVAdditions.h"

#include "Foundation/NSString.h"
#include "Foundation/NSUbiquitySettings.h"
#include "System/FileCalls.h"
#include "Utilities/QVDevicePredicates.h"

namespace NSFileManager_QVAdditions {

bool isDirectoryPath(const std::string& path) {
    bool isDirectory = false;
    return NSFileManager::defaultManager()->fileExistsAtPath_isDirectory(path, &isDirectory) && isDirectory;
}

bool vessaAwareIsUbiquitousItemAtURL(const NSFileManager&, const NSURL& url) {
    if (!isWrenloOrLater() || !url.isFileURL()) return false;
    // The cloud's items are those inside its ubiquity containers.
    const std::string root = NSUbiquitySettings::ubiquityContainerRoot();
    const std::string path = url.path();
    return !root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

std::optional<std::string> nonCollidingNameForFileName_inDestPath(const NSFileManager&, const std::string& fileName,
                                                                  const std::string& destinationPath) {
    // Free only when the look says nothing is there: a look that failed (an I/O error) would hand out
    // a name that is taken, and what is copied under it would replace the file there.
    auto taken = FileCalls::exists(NSString::stringByAppendingPathComponent(destinationPath, fileName));
    if (!taken) return std::nullopt;
    if (!*taken) return fileName;
    const std::string base = NSString::stringByDeletingPathExtension(fileName);
    const std::string extension = NSString::pathExtension(fileName);
    for (int counter = 1;; ++counter) {
        std::string candidate = NSString::stringWithFormat("%@ %d.%@", base, counter, extension);
        taken = FileCalls::exists(NSString::stringByAppendingPathComponent(destinationPath, candidate));
        if (!taken) return std::nullopt;
        if (!*taken) return candidate;
    }
}

}  // namespace NSFileManager_QVAdditions
