// Large blocks on huge pages.
//
// A conversion allocates picture-sized buffers (tens of megabytes for a large source) and touches
// every page of them once. Faulting them in 4 KiB at a time costs far more than the work on them on
// machines where a page fault is expensive (virtual machines above all), and every conversion pays it
// again, since glibc gives large blocks back to the system when they are freed. Asking for
// transparent huge pages on such a block's whole 2 MiB spans makes the faults 512 times fewer. The
// allocation itself is still glibc's; only the advice is added, and where the system has no
// transparent huge pages (or only "never") the advice is a no-op.
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
// A smaller block holds no whole aligned span.
constexpr std::size_t advised_from = huge_page;

void advise_huge(void* block, std::size_t size) noexcept {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (begin + size) & ~(huge_page - 1);
    if (last > first) {
        // Advice only: a refusal leaves ordinary pages, which work the same.
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

// glibc maps every block of 128 KiB or more on its own and unmaps it when it is freed, until a mapped
// block is freed: then blocks up to that one's size come from the heap, which also keeps twice as
// much free at its top. A program's first conversion thus faults in and unmaps each of its medium
// buffers (and each unmap stops all the cores to flush their address caches), which the later
// conversions take from the heap. Freeing one block of `primed` bytes at start, before anything is
// written to it, moves glibc's limits to where a conversion would have moved them: blocks too small
// for a huge page come from the heap, and the limit still rises by glibc's own rule.
constexpr std::size_t primed = advised_from;

[[maybe_unused]] const bool malloc_limits_primed = [] {
    void* volatile block = std::malloc(primed);
    std::free(block);
    return true;
}();

void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    if (size >= advised_from) advise_huge(block, size);
    return block;
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
