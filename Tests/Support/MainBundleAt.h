#pragma once

#include <string>

#include "Foundation/NSBundle.h"

// Points the application's main bundle at a folder for the object's life, then back at the default
// resources. Tests move the bundle this way, not through MB_RESOURCES_DIR: the bundle is made once
// and kept, so the variable is not read again if it was made already, and a bundle made while it
// names a test's folder would stay there for every test after it.
class MainBundleAt {
public:
    explicit MainBundleAt(std::string path) { NSBundle::setMainBundlePath(std::move(path)); }
    ~MainBundleAt() { NSBundle::setMainBundlePath({}); }
    MainBundleAt(const MainBundleAt&) = delete;
    MainBundleAt& operator=(const MainBundleAt&) = delete;
};
