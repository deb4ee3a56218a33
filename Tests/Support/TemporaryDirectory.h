#pragma once

#include <gtest/gtest.h>

#include <string>

#include "System/TemporaryFolder.h"

// A fresh directory (a TemporaryFolder) for the lifetime of the object, removed with everything
// in it afterwards, or when the test program ends if it ends before. While it lives, the application's cache, data and config directories (search
// paths, user defaults) are under it: `path()`/cache, `path()`/data, `path()`/config.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return folder_.path(); }
    // `path()` joined with a relative path.
    std::string pathFor(const std::string& relative) const { return folder_.pathFor(relative); }

private:
    TemporaryFolder folder_;
};

// A test fixture with one TemporaryDirectory per test.
class TemporaryDirectoryTest : public ::testing::Test {
protected:
    const std::string& temporaryPath() const { return directory_.path(); }
    std::string pathFor(const std::string& relative) const { return directory_.pathFor(relative); }

private:
    TemporaryDirectory directory_;
};
