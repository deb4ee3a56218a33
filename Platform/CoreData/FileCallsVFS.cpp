#include "CoreData/FileCallsVFS.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "System/FileCalls.h"

namespace {

constexpr char kFileCallsVFSName[] = "mb-file-calls";

// The system's layer, which does the work (set once, before the layer is registered).
sqlite3_vfs* sqliteSystemLayer = nullptr;

std::atomic<uint64_t> failedCallCount{0};

// The system layer's answer, counted when it is a failure.
int countedFailure(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ && rc != SQLITE_IOERR_DELETE_NOENT)
        failedCallCount.fetch_add(1, std::memory_order_relaxed);
    return rc;
}

// An open file: the system layer's own file lives right after this header, in the same block SQLite
// allocates (szOsFile covers both).
struct LayerFile {
    sqlite3_file base;  // pMethods: the layer's methods, or null while nothing is open
    sqlite3_file* real;
    std::string* path;  // as the file was opened ("" for SQLite's nameless temporary files)
    bool sharedMemoryOpen;
};

constexpr size_t kRealFileOffset = (sizeof(LayerFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                   alignof(std::max_align_t);

LayerFile* layerFile(sqlite3_file* file) { return reinterpret_cast<LayerFile*>(file); }

// The errno a test makes this call fail with, else 0. It is left in errno, where the system's layer
// reads the error number it reports for the failed call (xGetLastError).
int injectedFailureOf(FileCall call, const std::string& path) {
    const int error = FileCalls::injectedFailure(call, path);
    if (error) {
        errno = error == FileCalls::kShortRead ? EIO : error;
        failedCallCount.fetch_add(1, std::memory_order_relaxed);
    }
    return error;
}

std::string sharedMemoryPath(const LayerFile& file) { return *file.path + "-shm"; }

int layerClose(sqlite3_file* file) {
    LayerFile* f = layerFile(file);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    delete f->path;
    f->path = nullptr;
    return rc;
}

int layerRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    LayerFile* f = layerFile(file);
    if (const int error = injectedFailureOf(FileCall::Read, *f->path)) {
        if (error != FileCalls::kShortRead) return SQLITE_IOERR_READ;
        // As the system's layer answers a read that ends early: the rest of the buffer is zeros, and
        // SQLite reads them as what the file holds there.
        std::memset(buffer, 0, static_cast<size_t>(amount));
        return SQLITE_IOERR_SHORT_READ;
    }
    return countedFailure(f->real->pMethods->xRead(f->real, buffer, amount, offset));
}

int layerWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    LayerFile* f = layerFile(file);
    if (const int error = injectedFailureOf(FileCall::Write, *f->path)) return error == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    return countedFailure(f->real->pMethods->xWrite(f->real, buffer, amount, offset));
}

int layerTruncate(sqlite3_file* file, sqlite3_int64 size) {
    LayerFile* f = layerFile(file);
    if (injectedFailureOf(FileCall::Write, *f->path)) return SQLITE_IOERR_TRUNCATE;
    return countedFailure(f->real->pMethods->xTruncate(f->real, size));
}

int layerSync(sqlite3_file* file, int flags) {
    LayerFile* f = layerFile(file);
    if (injectedFailureOf(FileCall::Fsync, *f->path)) return SQLITE_IOERR_FSYNC;
    return countedFailure(f->real->pMethods->xSync(f->real, flags));
}

int layerFileSize(sqlite3_file* file, sqlite3_int64* size) {
    LayerFile* f = layerFile(file);
    if (injectedFailureOf(FileCall::Stat, *f->path)) return SQLITE_IOERR_FSTAT;
    return countedFailure(f->real->pMethods->xFileSize(f->real, size));
}

int layerLock(sqlite3_file* file, int level) { return layerFile(file)->real->pMethods->xLock(layerFile(file)->real, level); }
int layerUnlock(sqlite3_file* file, int level) { return layerFile(file)->real->pMethods->xUnlock(layerFile(file)->real, level); }
int layerCheckReservedLock(sqlite3_file* file, int* reserved) {
    return layerFile(file)->real->pMethods->xCheckReservedLock(layerFile(file)->real, reserved);
}
int layerFileControl(sqlite3_file* file, int op, void* argument) {
    return layerFile(file)->real->pMethods->xFileControl(layerFile(file)->real, op, argument);
}
int layerSectorSize(sqlite3_file* file) { return layerFile(file)->real->pMethods->xSectorSize(layerFile(file)->real); }
int layerDeviceCharacteristics(sqlite3_file* file) {
    return layerFile(file)->real->pMethods->xDeviceCharacteristics(layerFile(file)->real);
}

// The write-ahead log's shared-memory index ("-shm"): the system's layer opens it with the first
// region mapped and grows it (a write at its end) when a writer needs a region more.
int layerShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    LayerFile* f = layerFile(file);
    if (f->real->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
    if (!f->sharedMemoryOpen) {
        if (injectedFailureOf(FileCall::Open, sharedMemoryPath(*f))) return SQLITE_CANTOPEN;
    } else if (extend && injectedFailureOf(FileCall::Write, sharedMemoryPath(*f))) {
        return SQLITE_IOERR_SHMSIZE;
    }
    const int rc = countedFailure(f->real->pMethods->xShmMap(f->real, region, size, extend, memory));
    if (rc == SQLITE_OK) f->sharedMemoryOpen = true;
    return rc;
}

int layerShmLock(sqlite3_file* file, int offset, int count, int flags) {
    return layerFile(file)->real->pMethods->xShmLock(layerFile(file)->real, offset, count, flags);
}

void layerShmBarrier(sqlite3_file* file) { layerFile(file)->real->pMethods->xShmBarrier(layerFile(file)->real); }

// The last connection to let the index go deletes it; the system's layer ignores a failed unlink (the
// file stays, and the next opener starts it afresh), and so does this one.
int layerShmUnmap(sqlite3_file* file, int deleteFlag) {
    LayerFile* f = layerFile(file);
    if (deleteFlag && injectedFailureOf(FileCall::Unlink, sharedMemoryPath(*f))) deleteFlag = 0;
    f->sharedMemoryOpen = false;
    return f->real->pMethods->xShmUnmap(f->real, deleteFlag);
}

int layerFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
    LayerFile* f = layerFile(file);
    if (f->real->pMethods->iVersion < 3) {
        *pages = nullptr;
        return SQLITE_OK;
    }
    return f->real->pMethods->xFetch(f->real, offset, amount, pages);
}

int layerUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages) {
    LayerFile* f = layerFile(file);
    if (f->real->pMethods->iVersion < 3) return SQLITE_OK;
    return f->real->pMethods->xUnfetch(f->real, offset, pages);
}

const sqlite3_io_methods layerMethods = {
    3,
    layerClose,
    layerRead,
    layerWrite,
    layerTruncate,
    layerSync,
    layerFileSize,
    layerLock,
    layerUnlock,
    layerCheckReservedLock,
    layerFileControl,
    layerSectorSize,
    layerDeviceCharacteristics,
    layerShmMap,
    layerShmLock,
    layerShmBarrier,
    layerShmUnmap,
    layerFetch,
    layerUnfetch,
};

int layerOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    LayerFile* f = layerFile(file);
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealFileOffset);
    f->real->pMethods = nullptr;
    f->path = nullptr;
    f->sharedMemoryOpen = false;
    auto* path = new (std::nothrow) std::string(name ? name : "");
    if (!path) return SQLITE_NOMEM;
    if (injectedFailureOf(FileCall::Open, *path)) {
        delete path;
        return SQLITE_CANTOPEN;
    }
    const int rc = countedFailure(sqliteSystemLayer->xOpen(sqliteSystemLayer, name, f->real, flags, outFlags));
    // SQLite closes what xOpen leaves methods on, even after a failure.
    if (!f->real->pMethods) {
        delete path;
        return rc;
    }
    f->path = path;
    f->base.pMethods = &layerMethods;
    return rc;
}

int layerDelete(sqlite3_vfs*, const char* name, int syncFolder) {
    if (const int error = injectedFailureOf(FileCall::Unlink, name)) return error == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
    return countedFailure(sqliteSystemLayer->xDelete(sqliteSystemLayer, name, syncFolder));
}

// Whether a journal or log is there: only "no such file" says it is not.
int layerAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    *result = 0;
    if (flags != SQLITE_ACCESS_EXISTS) {
        if (const int error = injectedFailureOf(FileCall::Stat, name)) return FileCalls::isAbsence(error) ? SQLITE_OK : SQLITE_IOERR_ACCESS;
        return sqliteSystemLayer->xAccess(sqliteSystemLayer, name, flags, result);
    }
    struct stat info {};
    if (FileCalls::stat(name, &info) == 0) {
        // An empty regular file counts as none, as for the system's layer (a journal emptied, not deleted).
        *result = !S_ISREG(info.st_mode) || info.st_size > 0;
        return SQLITE_OK;
    }
    return FileCalls::isAbsence(errno) ? SQLITE_OK : countedFailure(SQLITE_IOERR_ACCESS);
}

int layerFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    // The system's layer looks at the file (lstat, to follow a link) and fails the open when it cannot.
    if (const int error = injectedFailureOf(FileCall::Stat, name); error && !FileCalls::isAbsence(error)) return SQLITE_CANTOPEN;
    return sqliteSystemLayer->xFullPathname(sqliteSystemLayer, name, size, out);
}

}  // namespace

const char* FileCallsVFS::name() {
    static const char* const registered = [] () -> const char* {
        // Plain data, so that nothing is destroyed at exit while SQLite may still use it.
        static sqlite3_vfs layer{};
        sqliteSystemLayer = sqlite3_vfs_find("unix");
        if (!sqliteSystemLayer) sqliteSystemLayer = sqlite3_vfs_find(nullptr);
        if (!sqliteSystemLayer) return nullptr;
        layer = *sqliteSystemLayer;
        layer.zName = kFileCallsVFSName;
        layer.pNext = nullptr;
        layer.szOsFile = static_cast<int>(kRealFileOffset) + sqliteSystemLayer->szOsFile;
        layer.xOpen = layerOpen;
        layer.xDelete = layerDelete;
        layer.xAccess = layerAccess;
        layer.xFullPathname = layerFullPathname;
        return sqlite3_vfs_register(&layer, 0) == SQLITE_OK ? kFileCallsVFSName : nullptr;
    }();
    return registered;
}

uint64_t FileCallsVFS::failedCalls() { return failedCallCount.load(std::memory_order_relaxed); }
