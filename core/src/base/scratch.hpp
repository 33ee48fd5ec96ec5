#pragma once
// Working memory a conversion fills and drops: the resample's planes of intermediate rows, and the
// first megabytes of the heap the rest of a conversion allocates from.
//
// A fresh page costs its first writer a fault, which on a virtual machine can cost more than the
// work done on the page, and glibc gives large blocks back to the system when they are freed, so
// every conversion of a picture a few hundred pixels high used to fault its planes in anew. The
// process keeps one scratch block instead, on transparent huge pages (one fault per 2 MiB, and
// fewer address-cache misses while the planes are read), and the worker pool faults it in while a
// picture is decoded.

#include <cstddef>
#include <future>
#include <memory>

namespace vardello {

// The largest scratch block the process keeps between conversions, which the pool readies before
// one: three planes of intermediate rows for a 320-pixel-wide mode from a source up to 546 rows
// high (3 × 12 bytes × 320 × 546 = 6 MiB). A larger picture's conversion holds far more memory at
// its peak, which the kept block would add to, and gains less from it.
inline constexpr std::size_t kKeptScratchBytes = std::size_t{6} << 20;

// At least `bytes` of uninitialised memory, the holder's alone until the lease ends. It is the
// process's kept block when that is free and large enough (made larger when it is free and
// `bytes` is within kKeptScratchBytes); otherwise a block of the lease's own, freed at its end.
// Any thread may hold a lease; two leases never share memory.
class ScratchLease {
public:
    explicit ScratchLease(std::size_t bytes);
    ~ScratchLease();
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    std::byte* data() const { return data_; }
    // Whether the lease holds the kept block.
    bool kept() const { return kept_; }

private:
    std::unique_ptr<std::byte[]> own_;
    std::byte* data_ = nullptr;
    bool kept_ = false;
};

// Has the worker pool fault in memory the next conversion on this thread will use, and returns at
// once: the kept scratch block, made kKeptScratchBytes large if it is smaller (and free), and
// the first megabytes of the calling thread's heap, freed again at once so that the conversion's
// smaller buffers reuse them. For the time a picture is decoded, which leaves the pool idle. Does
// nothing where the pool has no workers; the heap part once per thread. The future is ready when
// the pool is done (for tests; callers need not wait for it).
std::shared_future<void> ready_conversion_memory();

} // namespace vardello
