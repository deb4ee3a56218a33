#pragma once

#include <memory>
#include <string>

#include "Foundation/NSURL.h"
#include "Foundation/Value.h"

// Expands zip archives into folders and makes zip archives of files and folders, through the
// platform's archive copier (ArchiveCopier). Every operation answers only YES or NO; the reason
// of the last failure is kept for tools that show it. One operation runs at a time in the process:
// callers on other threads wait for the running one.
class QVCompressedArchive {
public:
    static bool extractZipArchiveFromSource_toDestination(const std::shared_ptr<NSURL>& source, const std::shared_ptr<NSURL>& destination);
    // The archive holds the source's own folder (or file) at its top.
    static bool createZipArchiveFromSource_toDestination(const std::shared_ptr<NSURL>& source, const std::shared_ptr<NSURL>& destination);
    // The archive holds the folder's contents at its top.
    static bool createZipArchiveExcludingParentFromSource_toDestination(const std::shared_ptr<NSURL>& source,
                                                                        const std::shared_ptr<NSURL>& destination);
    static bool runCopierWithOptions_source_destination(const Value& options, const std::shared_ptr<NSURL>& source,
                                                        const std::shared_ptr<NSURL>& destination);
    // Why the last operation answered NO (empty after a success).
    static std::string lastFailureReason();
};
