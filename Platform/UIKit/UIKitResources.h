#pragma once

#include <string>

// Where bundled images are looked up: MB_RESOURCES_DIR from the environment, else the build's
// resources folder. Stands in for the main bundle's resource path until the bundle exists.
std::string UIKitResourcesDirectory();
