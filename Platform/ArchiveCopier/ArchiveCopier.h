#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Foundation/Value.h"

// Copies between folders and zip archives (libarchive), driven by an options dictionary:
//   "extractPKZip": expand the zip archive at the source into the destination folder;
//   "createPKZip": write the source file or folder as a zip archive at the destination, with the
//   source's own name as the top folder when "keepParent" is set, its contents at the top otherwise.
// "copyExtendedAttributes" and "copyResources" are accepted; only the data, folders, symbolic
// links and permission bits are copied.
//
// Extraction takes nothing on trust: an entry with an absolute path or a ".." component, a hard
// link, or a symbolic link whose target would lead outside the destination (followed through every
// link on the way, the archive's and the destination's), or that loops, stops it, and so do links
// that take more than kMaximumLinkPartsWalked parts in all to follow; so does a total size over the cap
// (MB_ARCHIVE_MAX_BYTES, 4 GiB by default) or more than 1000 bytes written per byte of archive.
// Entries are written into a hidden folder inside the destination and merged into place only when
// the whole archive is good, so a refused or broken archive leaves the destination as it was, and
// removes the folders made for it. The merge keeps what the destination holds: folders on both
// sides are merged, a file or link of the archive replaces the file or link of its name, and an
// entry that would replace a folder, or a folder that would replace a file or link, refuses the
// archive before anything moves. A created archive appears at the destination only when complete,
// and replaces only a regular file there (a folder, a device, a pipe or a socket is refused and kept).
// Its source is a regular file, a folder or a link (a device or a pipe is refused; inside a folder
// they are left out), and an archive written inside the folder it is made of leaves itself out, the
// file it replaces and the one it is being written to.
//
// Failures go to the handlers (the message names the entry) and the copy answers non-zero.
class ArchiveCopier {
public:
    // A file-level problem (path, message); the answer is ignored: the copy stops either way.
    using FileErrorHandler = std::function<int(const std::string& path, const std::string& message)>;
    using FatalErrorHandler = std::function<void(const std::string& message)>;
    using FatalFileErrorHandler = std::function<void(const std::string& path, const std::string& message)>;

    static std::unique_ptr<ArchiveCopier> create() { return std::unique_ptr<ArchiveCopier>(new ArchiveCopier); }

    void setFileErrorHandler(FileErrorHandler handler) { fileError_ = std::move(handler); }
    void setFatalErrorHandler(FatalErrorHandler handler) { fatalError_ = std::move(handler); }
    void setFatalFileErrorHandler(FatalFileErrorHandler handler) { fatalFileError_ = std::move(handler); }

    // 0 on success.
    int copy(const char* source, const char* destination, const Value& options);

    // The cap on the bytes an extraction writes (MB_ARCHIVE_MAX_BYTES, read on each call).
    static uint64_t maximumExtractedBytes();
    static constexpr uint64_t kMaximumCompressionRatio = 1000;
    // The most bytes an archive of `archiveSize` bytes may expand to under that ratio.
    static uint64_t maximumExpandedBytes(uint64_t archiveSize);
    // The most path parts an extraction walks to follow its links, all links together.
    static constexpr uint64_t kMaximumLinkPartsWalked = uint64_t(1) << 18;

private:
    ArchiveCopier() = default;
    int extract(const std::string& source, const std::string& destination);
    int create(const std::string& source, const std::string& destination, bool keepParent);
    int fail(const std::string& path, const std::string& message);

    FileErrorHandler fileError_;
    FatalErrorHandler fatalError_;
    FatalFileErrorHandler fatalFileError_;
};
