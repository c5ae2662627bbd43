#pragma once

// Counts the heap allocations and frees each thread makes, for tests that
// check a large value stays off a thread: neither copied nor freed there.
// Under AddressSanitizer, whose allocator must see every operator new
// itself, nothing is counted (kAllocationsCounted is false).
//
//   TESSARIN_COUNT_ALLOCATIONS()   // once per test binary, at file scope
//   const auto before = test::allocationsHere;

#include "common/sanitizer.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tessarin::test {

struct AllocationCount {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
};

inline thread_local AllocationCount allocationsHere;
inline constexpr bool kAllocationsCounted = !TESSARIN_ASAN;

}  // namespace tessarin::test

// The library's other forms (arrays, sized, no-throw) pass through these two;
// the aligned forms keep their own pair and go uncounted.
#if TESSARIN_ASAN
#define TESSARIN_COUNT_ALLOCATIONS()
#else
#define TESSARIN_COUNT_ALLOCATIONS()                                        \
    void* operator new(std::size_t size) {                                  \
        ++tessarin::test::allocationsHere.allocations;                      \
        if (void* p = std::malloc(size ? size : 1)) return p;               \
        throw std::bad_alloc();                                             \
    }                                                                       \
    void operator delete(void* p) noexcept {                                \
        if (p) ++tessarin::test::allocationsHere.frees;                     \
        std::free(p);                                                       \
    }                                                                       \
    void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#endif
