#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a person or another program may put where a program reads a file of its own: a pipe (opening
// it waits for a writer), a link to /dev/zero (endless), a sparse file far over any limit (its size
// is all a reader sees before reading), a folder.
enum class HostileFile { Pipe, LinkToZero, Sparse, Folder };

inline constexpr uint64_t kSparseHostileFileLength = uint64_t{20} << 30;

std::vector<HostileFile> allHostileFiles();
const char* nameOf(HostileFile kind);

// Puts one at path, in place of what was there.
void placeHostileFile(HostileFile kind, const std::string& path, uint64_t sparseLength = kSparseHostileFileLength);

// Runs body on a thread of its own and answers whether it ended within the time-out (generous: a
// refusal comes at once). When it did not, a writer opens and closes the pipe at path, so that a
// reader stuck on it gets its end of file and the test can end.
bool endsWithoutWaiting(const std::string& path, const std::function<void()>& body,
                        std::chrono::seconds timeout = std::chrono::seconds(10));
