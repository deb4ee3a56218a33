/*
 * Opens a file for serving in pieces and reports a refusal as both a code and words fit for a
 * client. The opening and the size check are left to RegularFile; this code translates its refusal
 * and wraps the opened file in a shared StaticFile, whose reads go straight to it.
 */
#include "ContentHost/StaticFile.h"

namespace {

// Whole megabytes are shortened and other sizes stay exact: 2097152 gives "2 MB", 1572864 gives
// "1572864 bytes".
std::string describeSize(uint64_t size) {
    constexpr uint64_t kMB = uint64_t{1} << 20;
    if (size >= kMB && size % kMB == 0) return std::to_string(size / kMB) + " MB";
    return std::to_string(size) + " bytes";
}

// What a client is told of a refused file.
std::string staticFileReason(RegularFile::Refusal refusal, uint64_t maximumSize) {
    switch (refusal) {
    case RegularFile::Refusal::None: return {};
    case RegularFile::Refusal::Missing: return "not found";
    case RegularFile::Refusal::NotRegular: return "not a regular file";
    case RegularFile::Refusal::TooLarge:
        return "the file is larger than " + describeSize(maximumSize) + ", the most this host serves";
    case RegularFile::Refusal::Unreadable: return "the file cannot be read";
    }
    return {};
}

StaticFile::Refusal staticFileRefusal(RegularFile::Refusal refusal) {
    switch (refusal) {
    case RegularFile::Refusal::None: return StaticFile::Refusal::None;
    case RegularFile::Refusal::Missing: return StaticFile::Refusal::Missing;
    case RegularFile::Refusal::NotRegular: return StaticFile::Refusal::NotRegular;
    case RegularFile::Refusal::TooLarge: return StaticFile::Refusal::TooLarge;
    case RegularFile::Refusal::Unreadable: return StaticFile::Refusal::Unreadable;
    }
    // Reached only by a value outside the cases above, which still counts as a refusal.
    return StaticFile::Refusal::Unreadable;
}

}  // namespace

StaticFile::Opened StaticFile::open(const std::string& path, uint64_t maximumSize) {
    RegularFile file = RegularFile::open(path, maximumSize);
    // A refused open carries a null file, so callers must test the pointer before reading.
    if (!file.isOpen()) return {nullptr, staticFileRefusal(file.refusal()), staticFileReason(file.refusal(), maximumSize)};
    return {std::shared_ptr<StaticFile>(new StaticFile(std::move(file))), Refusal::None, {}};
}

ssize_t StaticFile::read(uint64_t offset, char* buffer, size_t length) const {
    return file_.read(offset, buffer, length);
}
