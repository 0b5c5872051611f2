#pragma once

#include <cstddef>
#include <new>

namespace kelvor {

// Room for the one asynchronous operation that an object keeps in flight, so that posting it again and
// again allocates nothing. An operation that does not fit (or a second one) goes to the heap.
class HandlerMemory {
public:
    HandlerMemory() = default;
    HandlerMemory(const HandlerMemory&) = delete;
    HandlerMemory& operator=(const HandlerMemory&) = delete;

    void* allocate(std::size_t size) {
        if (!inUse_ && size <= sizeof(storage_)) {
            inUse_ = true;
            return storage_;
        }
        return ::operator new(size);
    }
    void deallocate(void* pointer) {
        if (pointer == storage_) {
            inUse_ = false;
        } else {
            ::operator delete(pointer);
        }
    }

private:
    alignas(std::max_align_t) unsigned char storage_[256];
    bool inUse_ = false;
};

// The allocator that an asynchronous handler names (as its allocator_type) to use a HandlerMemory.
template <typename T>
class HandlerAllocator {
public:
    using value_type = T;

    explicit HandlerAllocator(HandlerMemory& memory) noexcept : memory_(&memory) {}
    template <typename U>
    HandlerAllocator(const HandlerAllocator<U>& other) noexcept : memory_(other.memory()) {}

    T* allocate(std::size_t count) { return static_cast<T*>(memory_->allocate(sizeof(T) * count)); }
    void deallocate(T* pointer, std::size_t) noexcept { memory_->deallocate(pointer); }

    HandlerMemory* memory() const noexcept { return memory_; }
    template <typename U>
    bool operator==(const HandlerAllocator<U>& other) const noexcept {
        return memory_ == other.memory();
    }

private:
    HandlerMemory* memory_;
};

}  // namespace kelvor
