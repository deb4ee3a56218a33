#include "System/ProcessMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Support/TestChildProcess.h"

namespace {

bool processMemoryUnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Runs the body of that name (ProcessMemoryChild.RunsABody) in a process of this program started
// afresh, whose allocator settings go with it; answers its exit status. Not a fork of this process: an
// earlier test's worker threads stay for the run, and a forked child that allocates could hang on a
// lock one of them held.
int inChildProcess(const std::string& body) {
    TestChildProcess child("ProcessMemoryChild.RunsABody", {"MB_TEST_PROCESS_MEMORY_BODY=" + body});
    return child.wait();
}

// 1.6 MB in blocks under the large-block size (and under twice it in all), written to and freed
// last first, so that they join the heap's free top. False when one could not be had.
constexpr size_t kBlock = 200 * 1024, kBlocks = 8;
bool fillAndFreeBlocks() {
    std::vector<void*> blocks;
    blocks.reserve(kBlocks);
    for (size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(malloc(kBlock));
        if (!blocks.back()) {
            for (void* b : blocks) free(b);
            return false;
        }
        std::memset(blocks.back(), 1, kBlock);
    }
    for (size_t i = kBlocks; i-- > 0;) free(blocks[i]);
    return true;
}

int freedBlocksStayUntilGivenBack() {
    ProcessMemory::giveLargeBlocksTheirOwnPages();
    if (!fillAndFreeBlocks()) return 10;
    // The freed blocks joined the free top of the heap, and it was not shrunk.
    if (mallinfo2().keepcost < kBlocks * kBlock * 9 / 10) return 1;
    ProcessMemory::giveBackFreePages();
    if (mallinfo2().keepcost >= kBlock) return 2;
    return 0;
}

int freePagesGoBackOnlyOverTheAmount() {
    ProcessMemory::giveLargeBlocksTheirOwnPages();
    if (!fillAndFreeBlocks()) return 10;
    if (ProcessMemory::giveBackFreePagesOver(mallinfo2().fordblks)) return 1;  // not more than is free
    if (!ProcessMemory::giveBackFreePagesOver(kBlock)) return 2;
    return 0;
}

}  // namespace

// The child of the tests below (it skips itself in a whole run): runs one body and ends with its answer.
TEST(ProcessMemoryChild, RunsABody) {
    const char* body = std::getenv("MB_TEST_PROCESS_MEMORY_BODY");
    if (!body) GTEST_SKIP() << "run by the ProcessMemory tests";
    const std::string which = body;
    std::exit(which == "stay until given back"     ? freedBlocksStayUntilGivenBack()
              : which == "go back over the amount" ? freePagesGoBackOnlyOverTheAmount()
                                                   : 20);
}

// Blocks under the large-block size that are freed stay with the heap for the next ones (a parse
// that follows another reuses its pages instead of faulting them in again), up to twice that size,
// until the free pages are given back.
TEST(ProcessMemory, FreedHeapBlocksStayUntilGivenBack) {
    if (processMemoryUnderSanitizer()) GTEST_SKIP() << "the sanitizer's allocator replaces the one measured here";
    const int status = inChildProcess("stay until given back");
    EXPECT_EQ(status, 0) << "1: the heap gave the freed blocks back at once; 2: giving back kept them";
}

// Before a large transient allocation (a picture's bitmaps) the free pages go back only when the
// arenas hold more than the given amount free: a look that finds less gives nothing back. (Judged by
// what the give-back answers, not by the heap's top: in a child of a process that ran other tests the
// freed blocks need not end up there.)
TEST(ProcessMemory, FreePagesGoBackOnlyOverTheAmountGiven) {
    if (processMemoryUnderSanitizer()) GTEST_SKIP() << "the sanitizer's allocator replaces the one measured here";
    const int status = inChildProcess("go back over the amount");
    EXPECT_EQ(status, 0) << "1: gave back with no more free than the amount; 2: gave nothing back over it";
}
