#include "base/HeapMemory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kelvor::heap {

void limitArenas([[maybe_unused]] int arenas) {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, arenas);
#endif
}

void mapBlocksFrom([[maybe_unused]] std::size_t bytes) {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace kelvor::heap
