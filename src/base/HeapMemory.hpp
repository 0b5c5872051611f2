#pragma once

#include <cstddef>

namespace kelvor::heap {

// The C library's heap keeps freed memory for later allocations of the same arena. A server whose sessions
// come and go gives it back instead. The calls do nothing where the C library offers no such control.

// Caps the heap arenas: a thread that meets a busy arena may otherwise get one of its own, and memory freed
// in one arena serves no other.
void limitArenas(int arenas);
// Blocks of at least `bytes` get mappings of their own, which a free hands back at once. The C library
// otherwise raises this bound to the largest block freed so far (a 4 MiB event record), after which such
// blocks come from the arenas and their pages stay there when they are freed.
void mapBlocksFrom(std::size_t bytes);
// Returns the free pages of every arena to the system.
void releaseFreedMemory();

}  // namespace kelvor::heap
