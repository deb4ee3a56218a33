#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

inline constexpr char NSPOSIXErrorDomain[] = "NSPOSIXErrorDomain";
inline constexpr char NSFilePathErrorKey[] = "NSFilePath";

// The platform's file error codes (NSCocoaErrorDomain).
enum : int64_t {
    NSFileNoSuchFileError = 4,
    NSFileLockingError = 255,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadInvalidFileNameError = 258,
    NSFileReadNoSuchFileError = 260,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteInvalidFileNameError = 514,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
    NSFileWriteVolumeReadOnlyError = 642,
};

// Keys and values of file attribute dictionaries.
inline constexpr char NSFileType[] = "NSFileType";
inline constexpr char NSFileTypeDirectory[] = "NSFileTypeDirectory";
inline constexpr char NSFileTypeRegular[] = "NSFileTypeRegular";
inline constexpr char NSFileTypeSymbolicLink[] = "NSFileTypeSymbolicLink";
inline constexpr char NSFileTypeSocket[] = "NSFileTypeSocket";
inline constexpr char NSFileTypeCharacterSpecial[] = "NSFileTypeCharacterSpecial";
inline constexpr char NSFileTypeBlockSpecial[] = "NSFileTypeBlockSpecial";
inline constexpr char NSFileTypeUnknown[] = "NSFileTypeUnknown";
inline constexpr char NSFileSize[] = "NSFileSize";
inline constexpr char NSFileModificationDate[] = "NSFileModificationDate";
inline constexpr char NSFileCreationDate[] = "NSFileCreationDate";
inline constexpr char NSFilePosixPermissions[] = "NSFilePosixPermissions";
inline constexpr char NSFileReferenceCount[] = "NSFileReferenceCount";
inline constexpr char NSFileOwnerAccountID[] = "NSFileOwnerAccountID";
inline constexpr char NSFileGroupOwnerAccountID[] = "NSFileGroupOwnerAccountID";
inline constexpr char NSFileSystemNumber[] = "NSFileSystemNumber";
inline constexpr char NSFileSystemFileNumber[] = "NSFileSystemFileNumber";
inline constexpr char NSFileSystemSize[] = "NSFileSystemSize";
inline constexpr char NSFileSystemFreeSize[] = "NSFileSystemFreeSize";
inline constexpr char NSFileSystemNodes[] = "NSFileSystemNodes";
inline constexpr char NSFileSystemFreeNodes[] = "NSFileSystemFreeNodes";

// Files and directories. Failures answer false or an empty optional and fill `error` (when given)
// with an NSCocoaErrorDomain error: its code as the platform gives it, the path under "NSFilePath"
// and the POSIX error under "NSUnderlyingError" (a dictionary: domain, code, description).
// Every member is safe to call from any thread.
class NSFileManager : public NSObject {
public:
    static std::shared_ptr<NSFileManager> defaultManager();

    // False also when the stat failed for a passing reason (an I/O error, no memory): never a reason to
    // make, replace or remove the file, nor to say that it is missing (FileCalls::exists tells the two
    // apart). A writer makes a missing file exclusively (FileCalls::createExclusively).
    bool fileExistsAtPath(const std::string& path) const;
    bool fileExistsAtPath_isDirectory(const std::string& path, bool* isDirectory) const;
    bool isReadableFileAtPath(const std::string& path) const;
    bool isWritableFileAtPath(const std::string& path) const;
    bool isExecutableFileAtPath(const std::string& path) const;
    bool isDeletableFileAtPath(const std::string& path) const;

    // Fails with NSFileWriteFileExistsError when something is at `path`, unless
    // `createIntermediates` is set and it is a directory. Attributes: NSFilePosixPermissions.
    bool createDirectoryAtPath_withIntermediateDirectories_attributes_error(const std::string& path,
                                                                           bool createIntermediates,
                                                                           const Value& attributes,
                                                                           NSError* error = nullptr) const;
    // Writes `contents` (empty when none) to `path`, replacing a regular file there (anything else
    // there answers false and is left alone), through a temporary file and a rename so that readers
    // never see a half-written file. Attributes: NSFilePosixPermissions, NSFileModificationDate.
    bool createFileAtPath_contents_attributes(const std::string& path, const std::optional<Value::Data>& contents,
                                              const Value& attributes = {}) const;
    // NSData::dataWithContentsOfFile: a regular file within the default limit, else nullopt.
    std::optional<Value::Data> contentsAtPath(const std::string& path) const;

    // Removes a file, a link, or a directory with everything in it.
    bool removeItemAtPath_error(const std::string& path, NSError* error = nullptr) const;
    // Fail with NSFileWriteFileExistsError when something is at the destination.
    bool moveItemAtPath_toPath_error(const std::string& source, const std::string& destination,
                                     NSError* error = nullptr) const;
    bool copyItemAtPath_toPath_error(const std::string& source, const std::string& destination,
                                     NSError* error = nullptr) const;

    // Names of the entries (no "." or ".."), sorted.
    std::optional<std::vector<std::string>> contentsOfDirectoryAtPath_error(const std::string& path,
                                                                            NSError* error = nullptr) const;
    // Paths relative to `path` of everything below it, depth first, sorted within each directory;
    // nullopt with the reason when a folder below could not be listed or an entry looked at (a list
    // that left out part of the tree would be taken for all of it).
    std::optional<std::vector<std::string>> subpathsOfDirectoryAtPath_error(const std::string& path,
                                                                            NSError* error = nullptr) const;

    // The item itself (a final symbolic link is not followed): NSFileType, NSFileSize,
    // NSFileModificationDate, NSFileCreationDate (when the file system records it),
    // NSFilePosixPermissions, NSFileReferenceCount, owner and group, file system and file numbers.
    std::optional<Value> attributesOfItemAtPath_error(const std::string& path, NSError* error = nullptr) const;
    // Sets NSFileModificationDate and NSFilePosixPermissions; other keys are ignored.
    bool setAttributes_ofItemAtPath_error(const Value& attributes, const std::string& path,
                                          NSError* error = nullptr) const;
    // NSFileSystemSize, NSFileSystemFreeSize (bytes available to this user), NSFileSystemNodes,
    // NSFileSystemFreeNodes, NSFileSystemNumber.
    std::optional<Value> attributesOfFileSystemForPath_error(const std::string& path, NSError* error = nullptr) const;

    // The opaque identity of the cloud account signed in (NSUbiquitySettings::identityToken): data,
    // equal for the same account; null when signed out.
    Value ubiquityIdentityToken() const;

    std::string currentDirectoryPath() const;
    bool changeCurrentDirectoryPath(const std::string& path) const;

    // The error a failed file operation reports: `reading` chooses between the platform's read
    // and write codes for the same POSIX error.
    static NSError fileError(int posixError, const std::string& path, bool reading);
};
