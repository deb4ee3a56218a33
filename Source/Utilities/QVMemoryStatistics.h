#pragma once

#include <cstdint>
#include <string>

// Memory figures of the process and the machine, in bytes, from /proc: the process's virtual and
// resident sizes (/proc/self/statm, in pages), the machine's free memory (MemFree of /proc/meminfo) and
// its total memory (MemTotal). Each pointer may be null; only what is asked for is read, so with every
// pointer null nothing is read and the answer is true. False when a file cannot be read or lacks a
// figure; the pointers are then left as they were.
//
// The 32-bit form saturates at 4 GiB - 1 instead of keeping the low bits (a 5 GiB machine reads as
// almost 4 GiB, not as 1 GiB); the 64-bit form beside it gives the whole figures.
bool QVGetMemoryStatistics(uint32_t* virtualSize, uint32_t* residentSize, uint32_t* freeMemory, uint32_t* totalMemory);
bool QVGetMemoryStatistics64(uint64_t* virtualSize, uint64_t* residentSize, uint64_t* freeMemory, uint64_t* totalMemory);

// A figure for the 32-bit form: itself, or 4 GiB - 1 when larger.
uint32_t QVSaturateMemoryFigure(uint64_t bytes);

// The same from another /proc tree (tests give a folder with self/statm and meminfo) and page size.
bool QVGetMemoryStatisticsFromProc(const std::string& procRoot, uint64_t pageSize, uint64_t* virtualSize, uint64_t* residentSize,
                                   uint64_t* freeMemory, uint64_t* totalMemory);
