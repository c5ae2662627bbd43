#pragma once

// Text of megabytes kept by the core (the getProxies answer) lives in whole
// 2 MiB pages. On a virtual machine every 4 KiB page costs a fault the first
// time it is written, and again the first time the kernel copies from it into
// a socket: a fresh 3 MB answer spent 10-15 ms in the one and 7-30 ms in the
// other. With large pages both take a handful of faults. Smaller blocks come
// from the heap as usual.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tessarin::core {

inline constexpr std::size_t kLargePageBytes = std::size_t(2) << 20;

template <class T>
struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= kLargePageBytes) {
            // Mapped with a large page's room to spare, then cut to whole
            // aligned large pages, advised before anything touches them.
            const std::size_t whole = roundUp(bytes);
            void* mapped = ::mmap(nullptr, whole + kLargePageBytes, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) throw std::bad_alloc();
            const auto start = reinterpret_cast<std::uintptr_t>(mapped);
            const auto aligned = (start + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
            if (aligned > start) ::munmap(mapped, aligned - start);
            if (const std::size_t after = start + kLargePageBytes - aligned)
                ::munmap(reinterpret_cast<void*>(aligned + whole), after);
            (void)::madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);
            return reinterpret_cast<T*>(aligned);
        }
#endif
        if (void* block = std::malloc(bytes)) return static_cast<T*>(block);
        throw std::bad_alloc();
    }

    void deallocate(T* block, std::size_t count) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (count * sizeof(T) >= kLargePageBytes) {
            ::munmap(block, roundUp(count * sizeof(T)));
            return;
        }
#endif
        std::free(block);
    }

    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) { return true; }

private:
    static std::size_t roundUp(std::size_t bytes) { return (bytes + kLargePageBytes - 1) & ~(kLargePageBytes - 1); }
};

using LargePageText = std::basic_string<char, std::char_traits<char>, LargePageAllocator<char>>;

}  // namespace tessarin::core
