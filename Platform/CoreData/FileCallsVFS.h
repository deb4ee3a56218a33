#pragma once

#include <cstdint>

// The SQLite file layer every database of the program is opened with (SQLiteConnection::openHandle
// names it): the system's own, with each call that touches a file first asking FileCalls whether a
// test wants it to fail. A call made to fail answers what SQLite's layer answers when the system call
// fails (SQLITE_CANTOPEN for an open, SQLITE_IOERR_READ for a read, SQLITE_FULL for a write on a full
// disk, SQLITE_IOERR_WRITE for another failed write...), with errno left where SQLite reads the
// system's error number (sqlite3_system_errno), so that what the program makes of a failing disk is
// tried call by call. Without a test's hook a read or write costs one atomic load more.
// A read a test cuts short (FileCalls::kShortRead) is answered as the system's layer answers a read
// that ends early (the rest of the buffer zeros, SQLITE_IOERR_SHORT_READ, which SQLite takes for
// what the file holds there), and counted as a failed call.
//
// Where the system's layer takes a failed look at a file (stat) for "there is no such file", this one
// says the look failed (SQLITE_IOERR_ACCESS): only ENOENT means absent, and a journal or log that is
// there but could not be looked at must not be passed over.
class FileCallsVFS {
public:
    // The layer's name for sqlite3_open_v2, registered with SQLite (not as its default) on first use.
    static const char* name();
    // How many calls on files have failed so far, in every database of the process (the system's
    // failures and a test's; a read past the end of a file is none). SQLite reports some failed reads
    // as findings rather than errors (its integrity check names a page it could not read): a caller
    // that takes a verdict on a file compares this before and after, and a verdict reached while
    // calls failed says nothing of the file.
    static uint64_t failedCalls();
};
