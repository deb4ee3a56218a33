#include "Library/ExpandedBookCache.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "Foundation/NSData.h"
#include "Library/EpubArchive.h"
#include "System/FileCalls.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxNoteBytes = 64 * 1024;

struct Owner {
    uint64_t device = 0;
    std::string folder;
};

std::string noteText(const Owner& owner) { return std::to_string(owner.device) + "\n" + owner.folder; }

// The note of a folder, when it is a regular file (not a link) that reads as one.
std::optional<Owner> readNote(const fs::path& folder) {
    const fs::path note = folder / ExpandedBookCache::kOwnerNote;
    std::error_code ec;
    if (fs::symlink_status(note, ec).type() != fs::file_type::regular) return std::nullopt;
    const auto bytes = NSData::dataWithContentsOfRegularFile(note.string(), kMaxNoteBytes);
    if (!bytes) return std::nullopt;
    const std::string text(bytes->begin(), bytes->end());
    const size_t newline = text.find('\n');
    if (newline == 0 || newline == std::string::npos || text.find_first_not_of("0123456789") != newline) return std::nullopt;
    Owner owner;
    try {
        owner.device = std::stoull(text.substr(0, newline));
    } catch (...) {
        return std::nullopt;
    }
    owner.folder = text.substr(newline + 1);
    if (owner.folder.empty() || owner.folder.front() != '/') return std::nullopt;
    return owner;
}


// Whether the library folder is gone from a disk that is still there: it is missing, and the nearest
// folder above it that exists lies on the device it was on. A folder whose disk is not mounted (its
// mount point is missing, or empty on another device) is not gone, nor one that cannot be looked at.
bool libraryFolderIsGone(const Owner& owner) {
    struct stat info {};
    if (::stat(owner.folder.c_str(), &info) == 0 || !FileCalls::isAbsence(errno)) return false;
    for (fs::path above = fs::path(owner.folder).parent_path();; above = above.parent_path()) {
        if (::stat(above.c_str(), &info) == 0) return static_cast<uint64_t>(info.st_dev) == owner.device;
        if (!FileCalls::isAbsence(errno) || above == above.root_path() || above.empty()) return false;
    }
}

// A folder name of the store's form: 32 lower-case hexadecimal digits.
bool isFolderName(const std::string& name) {
    return name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

namespace ExpandedBookCache {

std::string folderFor(const std::string& root, const std::string& name, const std::string& libraryFolder) {
    const fs::path folder = fs::path(root) / name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    struct stat info {};
    if (::stat(libraryFolder.c_str(), &info) == 0) {
        const Owner owner{static_cast<uint64_t>(info.st_dev), fs::absolute(libraryFolder, ec).string()};
        const auto known = readNote(folder);
        // Without a note the folder is never removed, so a note that cannot be written costs only disk.
        if (!known || known->device != owner.device || known->folder != owner.folder)
            NSData::writeToFile_atomically(noteText(owner), (folder / kOwnerNote).string(), true);
    }
    return folder.string();
}

Tidied tidy(const std::string& root, const std::string& current) {
    Tidied tidied;
    tidied.partials += EpubArchive::removeAbandonedExpansions(root);
    std::vector<fs::path> gone, kept;
    // A folder that cannot be listed keeps what it holds: it is tidied at a later start.
    for (const auto& name : FileCalls::list(root).value_or(std::vector<std::string>{})) {
        const fs::path path = fs::path(root) / name;
        std::error_code typeError;
        if (!isFolderName(name) || fs::symlink_status(path, typeError).type() != fs::file_type::directory) continue;
        const auto owner = name == current ? std::nullopt : readNote(path);
        if (owner && libraryFolderIsGone(*owner)) gone.push_back(path);
        else kept.push_back(path);
    }
    for (const auto& folder : gone) {
        std::error_code removeError;
        // remove_all deletes the links inside, never what they lead to.
        fs::remove_all(folder, removeError);
        if (!removeError) ++tidied.folders;
    }
    for (const auto& folder : kept) tidied.partials += EpubArchive::removeAbandonedExpansions(folder.string());
    return tidied;
}

}  // namespace ExpandedBookCache
