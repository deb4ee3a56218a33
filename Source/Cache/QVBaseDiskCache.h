#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Cache/QVCache.h"
#include "Foundation/NSObject.h"

// One file per key in a directory of its own. A key's file name is the key (plus the subclass's
// extension) percent-escaped as a whole, so "/" and the other URL delimiters never reach the file
// system and the name decodes back to exactly that key: two keys never share a file.
//
// Names that could not stand as one file name (longer than the file system allows, or "." and "..")
// are stored as the first part of the escaped key, "%%", the SHA-1 of the key and the extension.
// Escaped names never hold "%%", so these cannot meet an ordinary name. Prefix removal reaches them
// through their escaped head (kDigestHeadBytes bytes of it).
class QVBaseDiskCache : public NSObject, public QVCache {
public:
    // The longest file name the cache writes.
    static constexpr size_t kMaxFileNameBytes = 255;
    // How much of the escaped key a digest name keeps in front.
    static constexpr size_t kDigestHeadBytes = 160;

    // Creates the directory (and its parents) when missing.
    explicit QVBaseDiskCache(std::string basePath);
    ~QVBaseDiskCache() override;

    const std::string& basePath() const { return basePath_; }
    // Points the cache at another folder, which is not created (initialize does that). Only while
    // no other thread uses the cache: the path is read without a lock.
    void setBasePath(std::string basePath) { basePath_ = std::move(basePath); }
    // Creates the directory when it does not exist, and removes the temporaries that processes which
    // have ended left in it.
    void initialize();

    std::string pathForKey(std::string_view key) const;
    // The file name a key is stored under (without the directory).
    std::string fileNameForKey(std::string_view key) const;

    bool hasItemForKey(std::string_view key) override;
    void removeItemForKey(std::string_view key) override;
    void removeItemsWithPrefx(std::string_view prefix) override;
    // Removes the directory with everything in it and creates it again, empty.
    void clearCache() override;
    bool isEmpty() override;
    // The names of the cache's files; nothing when the directory cannot be read. Files being written
    // are not listed.
    std::optional<std::vector<std::string>> allFiles() const;

protected:
    // Appended to keys with a "." before escaping; empty: none.
    virtual std::string_view fileExtension() const { return {}; }
    // Whether a file name belongs to a key with the prefix.
    bool fileNameHasKeyPrefix(std::string_view fileName, std::string_view prefix) const;
    // A fresh name in the directory for a file being written; never a key's name, never listed.
    std::string temporaryPath() const;
    // Removes a temporary whose write did not land; one that cannot be removed now goes at the next
    // write (removeLeftTemporaries), so that none stays in the folder for good.
    void removeTemporary(const std::string& path);
    void removeLeftTemporaries();

private:
    std::string basePath_;
    std::mutex leftMutex_;
    std::set<std::string> left_;
};
