#pragma once

#include <functional>
#include <string>

// One store's main write, to be tried with each of its file-system calls failing in turn.
struct FileCallSweepCase {
    std::string name;
    // Puts the store's files, with the entries no run may lose, into the empty folder.
    std::function<void(const std::string& folder)> place;
    // Makes the store over the folder and answers its write: a call that makes the change and answers
    // whether the store said it was saved. The sweep makes the store and calls the write once with the
    // calls failing, then once more on the same store with none failing, where it must go through: a
    // passing failure must not stop the store's later writes.
    std::function<std::function<bool()>(const std::string& folder)> open;
    // What the store's files hold, read afresh with no call failing, as a text to compare.
    std::function<std::string(const std::string& folder)> stored;
};

// What a property-list file holds, as a text to compare: its values, or why there are none.
std::string sweptPropertyList(const std::string& path);

// The files a case's store keeps are in a folder of their own (the application's directories are
// there too, for stores that keep their files in them). For each errno of a passing failure (EIO, EMFILE,
// ENOSPC), with the Nth file-system call on that folder's files failing (either that call alone or
// every call from it on), N = 1, 2, ... until a run makes no call fail, the sweep makes the store and
// calls its write. After each run the files hold what they held before or the change, never anything
// else (no entry lost), and hold the change exactly when the write said it was saved: a failed call was
// said, and a change that reached the files is not reported as lost. The same store's next write then
// goes through.
void sweepFailedFileCalls(const FileCallSweepCase& sweepCase);

// One store's main read, to be tried with each of its reads of its files failing in turn.
struct FileReadSweepCase {
    std::string name;
    // Puts the store's files, with what the read must find, into the empty folder.
    std::function<void(const std::string& folder)> place;
    // Makes the store over the folder and does its read: what it found as a text, or, when it
    // failed, "error: " and the reason it gave.
    std::function<std::string(const std::string& folder)> read;
    // What the store's files hold, read afresh with no call failing, as a text to compare.
    std::function<std::string(const std::string& folder)> stored;
};

// With the Nth read or look (stat) at the folder's files failing with EIO (that call alone, or every
// one from it on), N = 1, 2, ... until a run makes no call fail, the sweep makes the store and does its
// read. Each run finds what it finds with no call failing, or fails with the failed read as its reason
// (SQLite's "disk I/O error" or "unable to open database file", or the system's message), never an
// empty store or a verdict of damage; and a
// failed read writes nothing (the files hold what they held).
void sweepFailedFileReads(const FileReadSweepCase& sweepCase);
