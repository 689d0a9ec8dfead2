// Counting the allocations of a test program. Include this in exactly one file
// of a test binary: it replaces that program's global operator new (a library
// member would replace it in every test program, hiding new/delete mismatches
// from the sanitizer build).
#pragma once

#include <cstdlib>
#include <new>

namespace mvtest {

// Allocations through operator new since the program started.
inline long& Allocations() {
    static long n = 0;
    return n;
}

}  // namespace mvtest

void* operator new(std::size_t n) {
    ++mvtest::Allocations();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The library's temporary buffers come from the no-throw form; left to the
// sanitizer's own, it would not match the delete below.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++mvtest::Allocations();
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
