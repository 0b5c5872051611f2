#pragma once

namespace kelvor::heap {

// The C library's heap keeps freed memory for later allocations of the same arena. A server whose sessions
// come and go gives it back instead. Both calls do nothing where the C library offers no such control.

// Caps the heap arenas: a thread that meets a busy arena may otherwise get one of its own, and memory freed
// in one arena serves no other.
void limitArenas(int arenas);
// Returns the free pages of every arena to the system.
void releaseFreedMemory();

}  // namespace kelvor::heap
