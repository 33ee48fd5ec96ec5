#include "base/scratch.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace vardello {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

// The heap's part: blocks under glibc's least mapping limit (128 KiB) come from the calling
// thread's heap side by side, and 3 MiB of them freed stay with it (the converting programs' start
// raises its trim limit to 4 MiB).
constexpr std::size_t kHeapBlock = std::size_t{96} << 10;
constexpr std::size_t kHeapBlocks = 32;
using HeapBlocks = std::array<std::byte*, kHeapBlocks>;

struct KeptBlock {
    std::mutex mutex;
    std::byte* block = nullptr;
    std::size_t size = 0;
    bool busy = false; // leased, or being faulted in
};

// Never destroyed, like the readyings' list below: the pool may still be giving the block back
// while the process ends.
KeptBlock& kept_block() {
    static auto* const kept = new KeptBlock;
    return *kept;
}

// `size` bytes (a whole number of huge pages) on a 2 MiB boundary, advised to be huge pages; null
// when the system has no memory to map.
std::byte* map_huge(std::size_t size) {
    void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = begin + size + kHugePage;
    if (aligned > begin) munmap(mapped, aligned - begin);
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    // Advice only: a refusal leaves ordinary pages, which work the same.
    (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<std::byte*>(aligned);
}

// Gives the kept block (free, under the lock) back to the system.
void unmap_kept(KeptBlock& kept) {
    if (kept.block != nullptr) munmap(kept.block, kept.size);
    kept.block = nullptr;
    kept.size = 0;
}

// Replaces the kept block (free, under the lock) by one of at least `bytes`; false when no memory
// could be mapped, which leaves no kept block.
bool remap_kept(KeptBlock& kept, std::size_t bytes) {
    unmap_kept(kept);
    const std::size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    kept.block = map_huge(size);
    kept.size = kept.block != nullptr ? size : 0;
    return kept.block != nullptr;
}

void touch_pages(std::byte* block, std::size_t bytes) {
    volatile std::byte* const page = block;
    for (std::size_t at = 0; at < bytes; at += kPage) page[at] = std::byte{0};
}

// Gives back what a readying held: its heap blocks and the kept block.
void release_readied(const HeapBlocks& heap, std::byte* block) {
    for (std::byte* b : heap) std::free(b);
    if (block != nullptr) {
        KeptBlock& kept = kept_block();
        const std::lock_guard lock(kept.mutex);
        kept.busy = false;
    }
}

// One readying the pool has been given and not finished.
struct Readying {
    HeapBlocks heap{};
    std::byte* block = nullptr;
    std::size_t size = 0;
    std::promise<void> done;
};

// The readyings under way. A queued task holds only its place in this list, which is never
// destroyed: the pool keeps its tasks in memory of its own, where a leak check doesn't look, so a
// process that ends before the pool got to its readying still has what it holds in reach.
struct PendingReadying {
    std::mutex mutex;
    std::list<Readying> work;
};
using ReadyingAt = std::list<Readying>::iterator;

PendingReadying& pending_readying() {
    static auto* const pending = new PendingReadying;
    return *pending;
}

void finish_readying(ReadyingAt work) {
    release_readied(work->heap, work->block);
    work->done.set_value();
    PendingReadying& pending = pending_readying();
    const std::lock_guard lock(pending.mutex);
    pending.work.erase(work);
}

} // namespace

ScratchLease::ScratchLease(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    {
        KeptBlock& kept = kept_block();
        const std::lock_guard lock(kept.mutex);
        if (!kept.busy) {
            if (bytes <= kKeptScratchBytes) {
                if (kept.size >= bytes || remap_kept(kept, bytes)) {
                    kept.busy = true;
                    kept_ = true;
                    data_ = kept.block;
                    return;
                }
            } else {
                // A larger lease doesn't stack its memory on the kept block's.
                unmap_kept(kept);
            }
        }
    }
    own_.reset(new std::byte[bytes]);
    data_ = own_.get();
}

ScratchLease::~ScratchLease() {
    if (!kept_) return;
    KeptBlock& kept = kept_block();
    const std::lock_guard lock(kept.mutex);
    kept.busy = false;
}

std::shared_future<void> ready_conversion_memory() {
    const auto ready_now = [] {
        std::promise<void> done;
        done.set_value();
        return done.get_future().share();
    };
    if (tbb::this_task_arena::max_concurrency() <= 1) return ready_now();
    KeptBlock& kept = kept_block();
    std::byte* block = nullptr;
    std::size_t size = 0;
    {
        const std::lock_guard lock(kept.mutex);
        if (!kept.busy && kept.size < kKeptScratchBytes && remap_kept(kept, kKeptScratchBytes)) {
            kept.busy = true;
            block = kept.block;
            size = kept.size;
        }
    }
    thread_local bool heap_readied = false;
    HeapBlocks heap{};
    const bool heap_now = !heap_readied;
    if (heap_now) {
        heap_readied = true;
        for (std::byte*& b : heap) b = static_cast<std::byte*>(std::malloc(kHeapBlock));
    }
    if (block == nullptr && !heap_now) return ready_now();

    ReadyingAt work;
    try {
        PendingReadying& pending = pending_readying();
        const std::lock_guard lock(pending.mutex);
        work = pending.work.emplace(pending.work.end());
    } catch (const std::bad_alloc&) {
        release_readied(heap, block);
        return ready_now();
    }
    work->heap = heap;
    work->block = block;
    work->size = size;
    std::shared_future<void> ready = work->done.get_future().share();
    try {
        tbb::this_task_arena::enqueue([work] {
            // A task per 2 MiB of the kept block (one huge-page fault where the system gives them)
            // and per heap block.
            const std::size_t spans = work->size / kHugePage;
            tbb::parallel_for(std::size_t{0}, spans + work->heap.size(), [&](std::size_t i) {
                if (i < spans) {
                    touch_pages(work->block + i * kHugePage, kHugePage);
                } else if (work->heap[i - spans] != nullptr) {
                    touch_pages(work->heap[i - spans], kHeapBlock);
                }
            });
            finish_readying(work);
        });
    } catch (const std::bad_alloc&) {
        // No memory to queue the work: nothing is readied, and nothing stays held for it.
        finish_readying(work);
    }
    return ready;
}

} // namespace vardello
