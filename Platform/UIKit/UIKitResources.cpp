/*
 * Picks the resource folder at run time; a non-empty environment variable beats the compiled-in
 * path.
 */
#include "UIKit/UIKitResources.h"

#include <cstdlib>

std::string UIKitResourcesDirectory() {
    if (const char* dir = std::getenv("MB_RESOURCES_DIR"); dir && *dir) return dir;
#ifdef MB_RESOURCES_DIR
    return MB_RESOURCES_DIR;
#else
    return "Resources";
#endif
}
