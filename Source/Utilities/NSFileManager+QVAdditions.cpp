#include "Utilities/NSFileManager+QVAdditions.h"

#include "Foundation/NSString.h"
#include "Foundation/NSUbiquitySettings.h"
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

std::string nonCollidingNameForFileName_inDestPath(const NSFileManager& manager, const std::string& fileName,
                                                   const std::string& destinationPath) {
    if (!manager.fileExistsAtPath(NSString::stringByAppendingPathComponent(destinationPath, fileName))) return fileName;
    const std::string base = NSString::stringByDeletingPathExtension(fileName);
    const std::string extension = NSString::pathExtension(fileName);
    for (int counter = 1;; ++counter) {
        std::string candidate = NSString::stringWithFormat("%@ %d.%@", base, counter, extension);
        if (!manager.fileExistsAtPath(NSString::stringByAppendingPathComponent(destinationPath, candidate))) {
            return candidate;
        }
    }
}

}  // namespace NSFileManager_QVAdditions
