#pragma once

#include <functional>
#include <string>

// The file-system calls a store makes on its files, as far as a test may make one of them fail.
enum class FileCall { Open, Stat, Read, Write, Rename, Fsync, Unlink };

// One place where every store's calls on its files can be made to fail in a test, as on a busy or
// failing machine (EMFILE: no descriptor left, EIO: the disk failed, ENOSPC: the disk is full), so that
// what each store does then is tried call by call, the Nth one failing, for N = 1, 2, ...
class FileCalls {
public:
    // The hook sees each call (its kind and the path of the file it concerns) before it is made and
    // answers the errno to fail it with, or 0 to let it through. An empty function removes it.
    using FailureHook = std::function<int(FileCall call, const std::string& path)>;
    static void setFailureHookForTesting(FailureHook hook);

    // The errno a test wants this call to fail with, else 0. Without a hook it costs one atomic load,
    // so a program's own calls never take a lock.
    static int injectedFailure(FileCall call, const std::string& path);
};
