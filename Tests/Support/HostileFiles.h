#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a person or another program may put where a program reads a file of its own: a pipe (opening
// it waits for a writer), a link to an endless file of zeros, a sparse file far over any limit (its
// size is all a reader sees before reading), a folder.
//
// Each is the test's own: nothing here points at the machine's device nodes, which a writer that
// wrongly followed a link would write, or replace, when the tests run as root. The endless file is a
// pipe that a thread of this process keeps filled with zeros (it opens at once, as a device would);
// it ends after kEndlessHostileFileBound bytes, so that a reader that should have refused it reads
// to an end and the test fails ("took more than ... bytes"), instead of growing without end.
enum class HostileFile { Pipe, LinkToZero, Sparse, Folder };

inline constexpr uint64_t kSparseHostileFileLength = uint64_t{20} << 30;
inline constexpr uint64_t kEndlessHostileFileBound = uint64_t{64} << 20;

std::vector<HostileFile> allHostileFiles();
const char* nameOf(HostileFile kind);

// Puts one at path, in place of what was there. Works for a path that a program run by the test
// reads too: the endless file is fed for as long as this process runs, until its bound is reached
// or another hostile file is put at the same path.
void placeHostileFile(HostileFile kind, const std::string& path, uint64_t sparseLength = kSparseHostileFileLength);

// Puts a character device of the test's own at path: a null device (reads end at once, writes are
// dropped), made with mknod, so a writer or reader that wrongly takes it reaches no node of the
// machine's. Answers false, making nothing, when the process may not make device nodes (not root).
bool placeDeviceNode(const std::string& path);

// Runs body on a thread of its own and answers whether it ended within the time-out (generous: a
// refusal comes at once). When it did not, the endless file at path stops being fed and a writer
// opens and closes the pipe at path, and a reader drains it, so that something stuck on it gets its
// end of file or its room and the test can end.
bool endsWithoutWaiting(const std::string& path, const std::function<void()>& body,
                        std::chrono::seconds timeout = std::chrono::seconds(10));
