#pragma once

#include <string>
#include <string_view>

// A folder of its own for temporary files, removed with everything in it when the object goes.
//
// Every such folder is made inside the process's own folder under $TMPDIR (else /tmp), which an exit
// removes, and a helper process as soon as this process ends otherwise: an abort (a failed check, a
// sanitizer's report), a signal, SIGKILL from a time-out. So what a run
// makes in its temporary folders is gone after it even when the run fails before a destructor runs,
// and code whose objects live to the end of the process (a server shared by every benchmark) need
// not remove its folder itself.
class TemporaryFolder {
public:
    // A new folder "PREFIX-XXXXXX" in the process's folder. Throws std::system_error when it cannot be
    // made (no temporary folder, no space).
    explicit TemporaryFolder(std::string_view prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // `path()` joined with a relative path.
    std::string pathFor(std::string_view relative) const;

    // The process's own folder, "$TMPDIR/PROGRAM-XXXXXX", made at the first call (later calls answer the
    // same folder), removed when the process ends. A program whose children should keep their
    // temporaries there too (the test and benchmark programs) points TMPDIR at it before it starts
    // threads or children. Where $TMPDIR cannot take it (not there, not writable) that is said on
    // standard error and /tmp is used; throws std::system_error when it cannot be made there either.
    // A child forked without exec shares it: its exit leaves it to the parent.
    static const std::string& forProcess();

    // For a process that ends without its exit's clean-up (`_exit` when a thread is refused, where the
    // helper may not have been started either): removes the process's own folder now, when it was made
    // and this is the process that made it; else nothing.
    static void removeForProcessNow();

    // Removes `path` and everything in it, giving write permission back to folders first (a test may
    // leave a read-only folder); a path that is not there is no failure.
    static void remove(const std::string& path);

private:
    std::string path_;
};
