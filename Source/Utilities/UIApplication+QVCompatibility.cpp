/*
 * Looks up the user's standard directories through one shared search helper; when the search finds
 * none, the result is an empty string, which callers must test before appending a file name.
 */
#include "UIApplication+QVCompatibility.h"

#include "Foundation/NSPathUtilities.h"

namespace {

std::string lastUserDirectory(NSSearchPathDirectory directory) {
    const auto paths = NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, true);
    return paths.empty() ? std::string() : paths.back();
}

} // namespace

namespace UIApplication_QVCompatibility {

std::string applicationCacheDirectory() { return lastUserDirectory(NSCachesDirectory); }

std::string applicationDocumentsDirectory() { return lastUserDirectory(NSDocumentDirectory); }

}  // namespace UIApplication_QVCompatibility
