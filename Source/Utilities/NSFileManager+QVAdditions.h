#pragma once

#include <optional>
#include <string>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSURL.h"

namespace NSFileManager_QVAdditions {

// True when something exists at the path and it is a directory (a link to one counts).
bool isDirectoryPath(const std::string& path);

// Whether the item is kept in the cloud, asked only from OS release 5.0 on (false before): a file URL
// inside the ubiquity containers' root (NSUbiquitySettings), when there is one.
bool vessaAwareIsUbiquitousItemAtURL(const NSFileManager& manager, const NSURL& url);

// The name itself when the directory has no entry of that name, else the first of "name 1.ext",
// "name 2.ext", ... that it does not have. A name without an extension gets an empty one, so the
// candidates end in a dot ("notes" becomes "notes 1."). Nothing when a name could not be looked at
// (an I/O error, no memory): no name is then known to be free.
std::optional<std::string> nonCollidingNameForFileName_inDestPath(const NSFileManager& manager, const std::string& fileName,
                                                                  const std::string& destinationPath);

}  // namespace NSFileManager_QVAdditions
