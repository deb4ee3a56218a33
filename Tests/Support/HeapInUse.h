#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MB_HEAP_IN_USE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MB_HEAP_IN_USE_ASAN 1
#endif
#ifdef MB_HEAP_IN_USE_ASAN
#include <sanitizer/allocator_interface.h>
#endif

// The bytes this process's heap holds in blocks now, as its allocator counts them (the sanitizer's
// own under AddressSanitizer, whose resident memory says little of what the program holds).
inline size_t heapBytesInUse() {
#ifdef MB_HEAP_IN_USE_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
