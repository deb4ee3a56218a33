/*
 * Carries out file and folder operations with POSIX calls, std::filesystem and the FileCalls
 * wrappers. Most failures that report an error pass an errno to failWithPosixError, and fileError
 * turns it into a Cocoa error that keeps the errno underneath. Permissions and dates are set in
 * one place, applyAttributes, for new and existing items alike. The methods keep no state in the
 * object; what they share across the process is the counter for temporary names and the working
 * directory. Because errno is the channel between helpers and callers, it has to be read before
 * another call can overwrite it.
 */
#include "Foundation/NSFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Foundation/NSData.h"
#include "Foundation/NSUbiquitySettings.h"
#include "ObjC/ObjCClass.h"
#include "System/FileCalls.h"
#include "System/RegularFile.h"

OBJC_REGISTER_CLASS(NSFileManager, NSObject);

namespace fs = std::filesystem;

namespace {

// Trailing slashes go first, so "/a/b/" gives "b" and not an empty name. A path without a slash
// comes back whole.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The answer is false whatever the error, so a caller can report and return in one statement. The
// errno comes by value, so building the error's strings cannot change the number reported.
bool failWithPosixError(NSError* error, int posixError, const std::string& path, bool reading) {
    if (error) *error = NSFileManager::fileError(posixError, path, reading);
    return false;
}

// The mask drops the permission bits and leaves the file type. A named pipe has no case here and
// is reported as unknown.
const char* typeName(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR: return NSFileTypeDirectory;
        case S_IFREG: return NSFileTypeRegular;
        case S_IFLNK: return NSFileTypeSymbolicLink;
        case S_IFSOCK: return NSFileTypeSocket;
        case S_IFCHR: return NSFileTypeCharacterSpecial;
        case S_IFBLK: return NSFileTypeBlockSpecial;
        default: return NSFileTypeUnknown;
    }
}

// Rounding down rather than toward zero keeps the nanoseconds from being negative for dates before
// 1970: -0.25 becomes -1 second plus 750000000 nanoseconds.
timespec timespecOf(NSDate date) {
    double seconds = date.timeIntervalSince1970();
    double whole = std::floor(seconds);
    timespec t{};
    t.tv_sec = static_cast<time_t>(whole);
    t.tv_nsec = static_cast<long>(std::lround((seconds - whole) * 1e9));
    // Rounding can reach a full second: a fraction of 0.9999999999 gives 1000000000 nanoseconds,
    // which utimensat would refuse, so it is carried into the seconds.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// Applies the attributes this stand-in supports; answers the errno of the first failure, or 0.
int applyAttributes(const Value& attributes, const std::string& path) {
    // A missing or non-numeric value leaves the permissions alone. The mask keeps the nine access
    // bits with setuid, setgid and sticky, so a full mode such as 0100644 is cut to 0644. A
    // failure here returns before the date is tried.
    if (const Value& permissions = attributes[NSFilePosixPermissions]; permissions.isNumber()) {
        if (FileCalls::chmod(path, static_cast<mode_t>(permissions.integerValue() & 07777)) != 0) return errno;
    }
    if (const NSDate* date = attributes[NSFileModificationDate].asDate()) {
        timespec times[2];
        // UTIME_OMIT leaves the access time as it is, and the seconds beside it are then ignored.
        // Only the second entry, the modification time, is written.
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = timespecOf(*date);
        // With AT_SYMLINK_NOFOLLOW a link gets the date itself and its target keeps its own.
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    return 0;
}

// Looks at the name itself, so a link whose target is gone still exists. After a false answer
// errno tells why, and the move and copy methods read it straight away: nothing that may change
// errno can go between.
bool exists(const std::string& path) {
    struct stat info;
    return FileCalls::lstat(path, &info) == 0;
}

// For a destination that must not be replaced: 0 when nothing is there, EEXIST when something is,
// else the errno of a stat that failed for a passing reason (nothing is known of what is there).
int destinationError(const std::string& path) {
    struct stat info;
    if (FileCalls::lstat(path, &info) == 0) return EEXIST;
    return FileCalls::isAbsence(errno) ? 0 : errno;
}

}  // namespace

// The local static is set up once even when several threads arrive together; each caller receives
// its own copy of the shared pointer.
std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto* manager = new std::shared_ptr<NSFileManager>(std::make_shared<NSFileManager>());
    return *manager;
}

// Picks a Cocoa code and a readable sentence for an errno. Where the platform has two codes,
// `reading` decides: EACCES gives 257 for a read and 513 for a write. The path is used only for
// text and the user info, so an empty one is accepted.
NSError NSFileManager::fileError(int posixError, const std::string& path, bool reading) {
    int64_t code;
    std::string description;
    const std::string name = "\u201c" + lastComponent(path) + "\u201d";
    switch (posixError) {
        // Only "no such file": the code a caller takes for nothing there (FileCalls::isAbsence).
        case ENOENT:
            code = reading ? NSFileReadNoSuchFileError : NSFileNoSuchFileError;
            description = "The file " + name + " couldn\u2019t be opened because there is no such file.";
            break;
        case EACCES:
        case EPERM:
            code = reading ? NSFileReadNoPermissionError : NSFileWriteNoPermissionError;
            description = reading ? "The file " + name + " couldn\u2019t be opened because you don\u2019t have permission to view it."
                                  : "You don\u2019t have permission to save the file " + name + ".";
            break;
        // There is one code for a name already taken, so `reading` plays no part here, nor in the
        // two volume cases below.
        case EEXIST:
        case ENOTEMPTY:
            code = NSFileWriteFileExistsError;
            description = "The file " + name + " couldn\u2019t be saved because a file with the same name already exists.";
            break;
        case ENOSPC:
        case EDQUOT:
            code = NSFileWriteOutOfSpaceError;
            description = "The file " + name + " couldn\u2019t be saved because there isn\u2019t enough space.";
            break;
        case EROFS:
            code = NSFileWriteVolumeReadOnlyError;
            description = "The file " + name + " couldn\u2019t be saved because the volume is read only.";
            break;
        case ENAMETOOLONG:
            code = reading ? NSFileReadInvalidFileNameError : NSFileWriteInvalidFileNameError;
            description = "The file name " + name + " is invalid.";
            break;
        // Any other errno ends here, such as the EINVAL that file coordination gives for a URL
        // that is not a file: 256 when reading, 512 when writing, with the system's own text in
        // the description.
        default:
            code = reading ? NSFileReadUnknownError : NSFileWriteUnknownError;
            description = "The operation couldn\u2019t be completed. (" + std::string(std::strerror(posixError)) + ")";
    }
    // Several errnos share one Cocoa code (EACCES and EPERM, for example), so the exact number is
    // kept here for callers that need to tell them apart.
    Value underlying = Value::dictionary({{"domain", NSPOSIXErrorDomain},
                                          {"code", posixError},
                                          {NSError::NSLocalizedDescriptionKey, std::strerror(posixError)}});
    return NSError::errorWithDomain(NSCocoaErrorDomain, code,
                                    Value::dictionary({{NSFilePathErrorKey, path},
                                                       {NSError::NSLocalizedDescriptionKey, description},
                                                       {NSError::NSUnderlyingErrorKey, underlying}}));
}

// Follows a final link, unlike the local exists helper: a link to a missing target answers false
// here.
bool NSFileManager::fileExistsAtPath(const std::string& path) const {
    struct stat info;
    return !path.empty() && FileCalls::stat(path, &info) == 0;
}

bool NSFileManager::fileExistsAtPath_isDirectory(const std::string& path, bool* isDirectory) const {
    struct stat info;
    // The stat buffer is filled only on success, so the next line tests `found` before reading it.
    // A missing path therefore sets the flag to false rather than leaving the caller's old value.
    bool found = !path.empty() && FileCalls::stat(path, &info) == 0;
    if (isDirectory) *isDirectory = found && S_ISDIR(info.st_mode);
    return found;
}

// These three ask the kernel with access, which checks the real user and group, not the effective
// ones, and follows links. The answer can be out of date by the time the file is opened, so the
// open itself still has to be checked.
bool NSFileManager::isReadableFileAtPath(const std::string& path) const { return ::access(path.c_str(), R_OK) == 0; }
bool NSFileManager::isWritableFileAtPath(const std::string& path) const { return ::access(path.c_str(), W_OK) == 0; }
bool NSFileManager::isExecutableFileAtPath(const std::string& path) const { return ::access(path.c_str(), X_OK) == 0; }

// Removing a name changes its folder, so write and search permission are asked of the parent and
// not of the item. A bare "notes.txt" has an empty parent, which stands for the working directory.
bool NSFileManager::isDeletableFileAtPath(const std::string& path) const {
    if (!exists(path)) return false;
    fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) parent = ".";
    return ::access(parent.c_str(), W_OK | X_OK) == 0;
}

bool NSFileManager::createDirectoryAtPath_withIntermediateDirectories_attributes_error(const std::string& path,
                                                                                      bool createIntermediates,
                                                                                      const Value& attributes,
                                                                                      NSError* error) const {
    if (path.empty()) return failWithPosixError(error, ENOENT, path, false);
    if (!createIntermediates) {
        // Without intermediates there is a single attempt: a missing parent, or anything already
        // at the path, comes back as its errno.
        if (FileCalls::makeFolder(path, 0777) != 0) return failWithPosixError(error, errno, path, false);
    } else {
        // Each folder on the way that is missing is made (FileCalls::makeFolder), from the top down.
        const fs::path whole = fs::path(path).lexically_normal();
        // Grows by one part per round. "/a/b/../c" is first normalised to "/a/c", so the rounds
        // look at "/a" and "/a/c", and "b" is neither needed nor made.
        fs::path made;
        for (const auto& part : whole) {
            made /= part;
            // These parts name nothing to create: the root, a leading "..", or the empty part that
            // a trailing slash leaves. They are still joined to `made`, so the later parts land in
            // the right place.
            if (part.empty() || part == "/" || part == "." || part == "..") continue;
            struct stat info;
            if (FileCalls::stat(made.string(), &info) == 0) {
                // A file in the way is reported under the partial path where it stands, not under
                // the full path asked for.
                if (!S_ISDIR(info.st_mode)) return failWithPosixError(error, EEXIST, made.string(), false);
                continue;
            }
            // Only a name known to be absent is made; when the look itself failed, its errno is
            // reported and nothing is created.
            if (!FileCalls::isAbsence(errno)) return failWithPosixError(error, errno, made.string(), false);
            // Another process may make it meanwhile: a folder there is as good.
            if (FileCalls::makeFolder(made.string(), 0777) != 0 && !(errno == EEXIST && fs::is_directory(made)))
                return failWithPosixError(error, errno, made.string(), false);
        }
    }
    // Only the last folder receives the attributes, including one that was already there when
    // intermediates are allowed. If this fails, the folders just made stay in place.
    if (int failure = applyAttributes(attributes, path)) return failWithPosixError(error, failure, path, false);
    return true;
}

// Builds the whole file under a temporary name, then renames it over the target. Until that last
// step the old file is untouched, and any failure on the way removes the temporary one.
bool NSFileManager::createFileAtPath_contents_attributes(const std::string& path,
                                                         const std::optional<Value::Data>& contents,
                                                         const Value& attributes) const {
    if (path.empty()) return false;
    // Only a regular file is replaced: a device, a pipe or a folder named here is left alone.
    if (RegularFile::checkReplaceable(path).refusal != RegularFile::Refusal::None) return false;
    static std::atomic<unsigned> counter{0};
    // The process id separates processes and the atomic counter separates threads and calls, as in
    // "a.txt.tmp-123-0". The name stays in the target's folder because a rename cannot cross file
    // systems.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int fd = FileCalls::createExclusively(temporary, O_WRONLY, 0666);
    if (fd < 0) return false;
    // No contents means an empty file and counts as written.
    bool ok = !contents ||
              FileCalls::writeAll(fd, temporary, std::string_view(reinterpret_cast<const char*>(contents->data()), contents->size()));
    // The close comes first in the expression so that the descriptor is released even after a
    // failed write. Its result matters too, because some file systems report a write error only at
    // close.
    ok = (::close(fd) == 0) && ok;
    // Attributes are set before the rename, so the file never appears under its final name with
    // other permissions, and after the writing, which would otherwise move the modification date
    // again.
    ok = ok && applyAttributes(attributes, temporary) == 0;
    ok = ok && FileCalls::rename(temporary, path) == 0;
    if (!ok) FileCalls::unlink(temporary);
    return ok;
}

std::optional<Value::Data> NSFileManager::contentsAtPath(const std::string& path) const {
    return NSData::dataWithContentsOfFile(path);
}

bool NSFileManager::removeItemAtPath_error(const std::string& path, NSError* error) const {
    struct stat info;
    if (path.empty()) return failWithPosixError(error, ENOENT, path, false);
    if (FileCalls::lstat(path, &info) != 0) return failWithPosixError(error, errno, path, false);
    // The look above does not follow links, so a link to a folder is unlinked here and the
    // folder's contents are never reached.
    if (!S_ISDIR(info.st_mode)) {
        if (FileCalls::unlink(path) != 0) return failWithPosixError(error, errno, path, false);
        return true;
    }
    std::error_code ec;
    // A failure partway leaves what was already deleted gone. The error names the top folder, not
    // the entry that could not be removed.
    fs::remove_all(path, ec);
    if (ec) return failWithPosixError(error, ec.value(), path, false);
    return true;
}

bool NSFileManager::moveItemAtPath_toPath_error(const std::string& source, const std::string& destination,
                                                NSError* error) const {
    if (!exists(source)) return failWithPosixError(error, errno, source, false);
    // Only to a name where nothing is, at the rename itself: a file put there after a look would be
    // replaced.
    if (FileCalls::renameExclusively(source, destination) == 0) return true;
    // A taken name is the destination's fault, so the error carries that path; the other failures
    // of the rename name the source.
    if (errno == EEXIST) return failWithPosixError(error, EEXIST, destination, false);
    if (errno != EXDEV) return failWithPosixError(error, errno, source, false);
    if (const int failure = destinationError(destination)) return failWithPosixError(error, failure, destination, false);
    // Another file system: copy, then remove the original.
    if (!copyItemAtPath_toPath_error(source, destination, error)) return false;
    // The original goes only after the whole copy has succeeded. If removing it fails, the answer
    // is false although the copy is complete, and both may be present.
    return removeItemAtPath_error(source, error);
}

bool NSFileManager::copyItemAtPath_toPath_error(const std::string& source, const std::string& destination,
                                                NSError* error) const {
    // A source that cannot be found counts as a failed read, so a copy reports code 260 where a
    // move reports 4.
    if (!exists(source)) return failWithPosixError(error, errno, source, true);
    if (const int failure = destinationError(destination)) return failWithPosixError(error, failure, destination, false);
    std::error_code ec;
    // Links are copied as links. With no overwrite option set, a file that appears at the
    // destination after the check above makes the copy fail instead of being replaced. What was
    // copied before a failure is not removed.
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return failWithPosixError(error, ec.value(), destination, false);
    return true;
}

std::optional<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath_error(const std::string& path,
                                                                                       NSError* error) const {
    auto names = FileCalls::list(path);
    // No separate return is needed: the optional is already empty when the listing failed.
    if (!names) failWithPosixError(error, errno, path, true);
    return names;
}

std::optional<std::vector<std::string>> NSFileManager::subpathsOfDirectoryAtPath_error(const std::string& path,
                                                                                       NSError* error) const {
    auto top = contentsOfDirectoryAtPath_error(path, error);
    if (!top) return std::nullopt;
    std::vector<std::string> paths;
    // Depth first without recursion: a stack of relative paths still to visit, in reverse order.
    std::vector<std::string> stack(top->rbegin(), top->rend());
    // With "a" (holding "x" and "y") and "b" at the top, the stack starts as b, a. Popping "a"
    // pushes "a/y" then "a/x", so the result is a, a/x, a/y, b.
    while (!stack.empty()) {
        std::string relative = std::move(stack.back());
        stack.pop_back();
        const std::string full = path + "/" + relative;
        struct stat info;
        if (FileCalls::lstat(full, &info) != 0) {
            // A look that failed is no entry that is not a folder: the list would miss what is in it.
            if (FileCalls::isAbsence(errno)) continue;  // gone meanwhile
            failWithPosixError(error, errno, full, true);
            return std::nullopt;
        }
        paths.push_back(relative);
        // The entry was looked at without following links, so a link to a folder is listed but not
        // entered, and a link back up the tree cannot make the walk endless.
        if (!S_ISDIR(info.st_mode)) continue;
        auto children = contentsOfDirectoryAtPath_error(full, error);
        // The nested listing has already filled the error with the subfolder's own path.
        if (!children) return std::nullopt;
        for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back(relative + "/" + *it);
    }
    return paths;
}

std::optional<Value> NSFileManager::attributesOfItemAtPath_error(const std::string& path, NSError* error) const {
    struct statx info;
    if (path.empty()) {
        failWithPosixError(error, ENOENT, path, true);
        return std::nullopt;
    }
    // The statx below is called directly and not through FileCalls, so a failure set up there has
    // to be asked for by hand.
    if (const int injected = FileCalls::injectedFailure(FileCall::Stat, path)) {
        failWithPosixError(error, injected, path, true);
        return std::nullopt;
    }
    // statx is used because plain stat has no field for the creation time.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        failWithPosixError(error, errno, path, true);
        return std::nullopt;
    }
    // A double near present-day dates steps by about 0.24 microseconds, so a date read here may
    // not keep the exact nanoseconds.
    auto date = [](const statx_timestamp& t) {
        return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9);
    };
    Value attributes = Value::dictionary({
        {NSFileType, typeName(info.stx_mode)},
        {NSFileSize, static_cast<int64_t>(info.stx_size)},
        {NSFileModificationDate, date(info.stx_mtime)},
        {NSFilePosixPermissions, static_cast<int64_t>(info.stx_mode & 07777)},
        {NSFileReferenceCount, static_cast<int64_t>(info.stx_nlink)},
        {NSFileOwnerAccountID, static_cast<int64_t>(info.stx_uid)},
        {NSFileGroupOwnerAccountID, static_cast<int64_t>(info.stx_gid)},
        {NSFileSystemNumber, static_cast<int64_t>(makedev(info.stx_dev_major, info.stx_dev_minor))},
        {NSFileSystemFileNumber, static_cast<int64_t>(info.stx_ino)},
    });
    // The returned mask says whether the file system supplied a creation time. When it did not,
    // the key is left out rather than holding a date of 1970.
    if (info.stx_mask & STATX_BTIME) attributes.set(NSFileCreationDate, date(info.stx_btime));
    return attributes;
}

bool NSFileManager::setAttributes_ofItemAtPath_error(const Value& attributes, const std::string& path,
                                                     NSError* error) const {
    struct stat info;
    // Without this look, a missing path would pass as success whenever the attributes hold no
    // supported key, because applyAttributes would then make no call at all.
    if (FileCalls::lstat(path, &info) != 0) return failWithPosixError(error, errno, path, false);
    if (int failure = applyAttributes(attributes, path)) return failWithPosixError(error, failure, path, false);
    return true;
}

std::optional<Value> NSFileManager::attributesOfFileSystemForPath_error(const std::string& path, NSError* error) const {
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) {
        failWithPosixError(error, errno, path, true);
        return std::nullopt;
    }
    // Block counts are in units of the fragment size; the other size stands in when that is zero.
    // With 4096-byte units, 1000 blocks are 4096000 bytes. The unit and the counts are widened
    // before multiplying so that large volumes do not overflow a narrower type.
    const auto blockSize = static_cast<int64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    return Value::dictionary({
        {NSFileSystemSize, static_cast<int64_t>(info.f_blocks) * blockSize},
        {NSFileSystemFreeSize, static_cast<int64_t>(info.f_bavail) * blockSize},
        {NSFileSystemNodes, static_cast<int64_t>(info.f_files)},
        {NSFileSystemFreeNodes, static_cast<int64_t>(info.f_favail)},
        {NSFileSystemNumber, static_cast<int64_t>(info.f_fsid)},
    });
}

std::string NSFileManager::currentDirectoryPath() const {
    // The error code form does not throw for a failed lookup, for example when the working
    // directory has been deleted; the caller gets an empty string.
    std::error_code ec;
    fs::path current = fs::current_path(ec);
    return ec ? std::string() : current.string();
}

// The working directory belongs to the whole process, so this changes what relative paths mean on
// every thread.
bool NSFileManager::changeCurrentDirectoryPath(const std::string& path) const { return ::chdir(path.c_str()) == 0; }

Value NSFileManager::ubiquityIdentityToken() const { return NSUbiquitySettings::identityToken(); }
