#include "base/HeapMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under AddressSanitizer, ThreadSanitizer or MemorySanitizer the heap is the sanitizer's: the C library's own
// heap is never set up, so its controls have nothing to act on, and the first trims, made from two threads at
// once, set it up concurrently and read arenas that are not there yet.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVOR_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KELVOR_SANITIZER_HEAP 1
#endif
#endif

#if defined(__GLIBC__) && !defined(KELVOR_SANITIZER_HEAP)
#define KELVOR_C_LIBRARY_HEAP 1
#endif

namespace kelvor::heap {

void limitArenas([[maybe_unused]] int arenas) {
#if defined(KELVOR_C_LIBRARY_HEAP)
    mallopt(M_ARENA_MAX, arenas);
#endif
}

void mapBlocksFrom([[maybe_unused]] std::size_t bytes) {
#if defined(KELVOR_C_LIBRARY_HEAP)
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#endif
}

void releaseFreedMemory() {
#if defined(KELVOR_C_LIBRARY_HEAP)
    malloc_trim(0);
#endif
}

}  // namespace kelvor::heap
