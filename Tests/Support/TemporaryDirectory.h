#pragma once

#include <gtest/gtest.h>

#include <string>

// A fresh directory under $TMPDIR (or /tmp) for the lifetime of the object, removed with everything
// in it afterwards. While it lives, the application's cache, data and config directories (search
// paths, user defaults) are under it: `path()`/cache, `path()`/data, `path()`/config.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }
    // `path()` joined with a relative path.
    std::string pathFor(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// A test fixture with one TemporaryDirectory per test.
class TemporaryDirectoryTest : public ::testing::Test {
protected:
    const std::string& temporaryPath() const { return directory_.path(); }
    std::string pathFor(const std::string& relative) const { return directory_.pathFor(relative); }

private:
    TemporaryDirectory directory_;
};
