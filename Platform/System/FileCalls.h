#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file-system calls a store makes on its files, as far as a test may make one of them fail: List
// is a folder's listing (its open and each read of its entries), MakeFolder a mkdir, Lock a flock,
// Chmod a change of a file's permissions.
enum class FileCall { Open, Stat, Read, Write, Rename, Fsync, Unlink, List, MakeFolder, Lock, Chmod };

// One place where every store's calls on its files can be made to fail in a test, as on a busy or
// failing machine (EMFILE: no descriptor left, EIO: the disk failed, ENOSPC: the disk is full), so that
// what each store does then is tried call by call, the Nth one failing, for N = 1, 2, ...
//
// The stores make their calls through the wrappers below: each asks the hook first, and a call the
// hook fails answers as the system's call would (-1 with errno set) without being made; otherwise the
// real call is made. A call on a descriptor takes the path it was opened from, for the hook.
// Interrupted calls (EINTR) are the caller's to retry, as with the system's own.
class FileCalls {
public:
    // The hook sees each call (its kind and the path of the file it concerns) before it is made and
    // answers the errno to fail it with, or 0 to let it through. An empty function removes it.
    using FailureHook = std::function<int(FileCall call, const std::string& path)>;
    static void setFailureHookForTesting(FailureHook hook);
    // A hook's answer for a read that comes back short though the file holds what was asked for, as
    // a network or user-space file system may answer when its connection fails: the read gives no
    // bytes and no error, as at the end of the file. (Any other call given it fails with EIO.)
    static constexpr int kShortRead = -1;

    // The errno a test wants this call to fail with, else 0. Without a hook it costs one atomic load,
    // so a program's own calls never take a lock.
    static int injectedFailure(FileCall call, const std::string& path);

    // Open. O_CLOEXEC is always added.
    static int open(const std::string& path, int flags, mode_t mode = 0);
    // Open (with O_CREAT | O_EXCL): makes the file only when nothing is at the path, never replacing
    // what is there (EEXIST). The way to make a missing file.
    static int createExclusively(const std::string& path, int flags, mode_t mode = 0666);
    // Stat.
    static int stat(const std::string& path, struct stat* info);
    static int lstat(const std::string& path, struct stat* info);
    static int fstat(int fd, const std::string& path, struct stat* info);
    // Read.
    static ssize_t read(int fd, const std::string& path, void* buffer, size_t length);
    static ssize_t pread(int fd, const std::string& path, void* buffer, size_t length, off_t offset);
    // Write. writeAll writes every byte (interrupted and short writes continued): false and errno when
    // a write failed.
    static ssize_t write(int fd, const std::string& path, const void* bytes, size_t length);
    static bool writeAll(int fd, const std::string& path, std::string_view bytes);
    static int ftruncate(int fd, const std::string& path, off_t length);
    // Rename: the hook is asked with the destination, the file whose name is given a new content.
    static int rename(const std::string& from, const std::string& to);
    // Rename, only to a name where nothing is (else EEXIST, and what is there is left as it is): for
    // keeping a file aside under a new name.
    static int renameExclusively(const std::string& from, const std::string& to);
    // renameExclusively's way on a file system that cannot rename without replacing (EINVAL): a second
    // name, then the first removed; when that removal fails the second name goes again and the rename
    // fails with the removal's errno, so that the file is never left under both names.
    static int renameExclusivelyByLinking(const std::string& from, const std::string& to);
    // Keeps something aside under `name`, else "<name>-1", "<name>-2"..., the first name where nothing
    // is: `put` places it at the name it is given without replacing what is there, answering 0, or an
    // errno (EEXIST: something is there, the next name is tried). Answers the name used, or nullopt
    // with errno set to put's answer.
    static std::optional<std::string> keepAside(const std::string& name, const std::function<int(const std::string& name)>& put);
    // The names keepAside tries past `name`, at most: then it answers nullopt and EEXIST.
    static constexpr int kAsideNames = 10000;
    // Moves the file at `path` aside that way (renameExclusively).
    static std::optional<std::string> moveAside(const std::string& path, const std::string& name);
    // Fsync; dataOnly makes it an fdatasync.
    static int fsync(int fd, const std::string& path, bool dataOnly = false);
    // Unlink.
    static int unlink(const std::string& path);
    // The names in the folder ("." and ".." left out), in byte order: the one way a folder is listed.
    // nullopt (errno set) when the folder could not be opened or read to its end, so that a listing
    // that failed is never taken for an empty folder. The hook is asked with the folder's path before
    // it is opened (FileCall::List) and again before its entries are read.
    static std::optional<std::vector<std::string>> list(const std::string& folder);
    // Mkdir.
    static int makeFolder(const std::string& path, mode_t mode = 0777);
    // Flock (LOCK_EX, LOCK_SH, LOCK_UN, with LOCK_NB); the hook is not asked for LOCK_UN.
    static int lock(int fd, const std::string& path, int operation);
    // Chmod; fchmod on a descriptor opened from `path`.
    static int chmod(const std::string& path, mode_t mode);
    static int fchmod(int fd, const std::string& path, mode_t mode);

    // True for the one error that says nothing is at the path: ENOENT. ENOTDIR (a name on the way
    // that is no folder) says something is there that the path did not expect, which a store must not
    // write over or forget as if nothing were; every other failure of a call is a passing one (no
    // descriptor left, an I/O error, no memory): it says nothing of the file, which must be kept as it is.
    static bool isAbsence(int error);
    // Whether something is at the path (a link is followed), by a stat: nullopt (errno set) when the
    // stat failed for a passing reason, so that a caller never takes "could not look" for "nothing there".
    static std::optional<bool> exists(const std::string& path);
};
