#pragma once

#include <cstddef>

namespace kelvor::heap {

// The C library's heap keeps freed memory for later allocations of the same arena. A server whose sessions
// come and go gives it back instead. The calls do nothing where the C library offers no such control, or
// where a sanitizer's heap stands in for the C library's. Any thread may call them at any time.

// Caps the heap arenas: a thread that meets a busy arena may otherwise get one of its own, and memory freed
// in one arena serves no other.
void limitArenas(int arenas);
// Fixes the bound from which heap blocks get mappings of their own, which a free hands back at once. Left
// to itself, the C library raises the bound to the largest block freed so far, and with it the free memory
// an arena keeps at its end (to twice the bound); fixed, an arena gives back what it frees at its end beyond
// 128 KiB.
void mapBlocksFrom(std::size_t bytes);
// Returns the free pages of every arena to the system.
void releaseFreedMemory();

}  // namespace kelvor::heap
