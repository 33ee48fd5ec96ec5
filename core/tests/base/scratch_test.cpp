// Scratch memory: the kept block is reused by one lease at a time and never shared, a lease too
// large for it gives its memory back, and the pool readies it (faulted in, on huge-page advice)
// before a conversion.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "base/parallel.hpp"
#include "base/scratch.hpp"
#include "smaps_mapping.hpp"

namespace vardello {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Whether every page of [begin, begin + bytes) is mapped and in memory; nullopt where part of it
// is not mapped at all.
std::optional<bool> resident(const std::byte* begin, std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((bytes + page - 1) / page);
    if (mincore(const_cast<std::byte*>(begin), bytes, pages.data()) != 0) {
        if (errno == ENOMEM) return std::nullopt;
        ADD_FAILURE() << "mincore: " << std::strerror(errno);
        return false;
    }
    for (unsigned char p : pages)
        if ((p & 1) == 0) return false;
    return true;
}

TEST(ScratchLease, KeptBlockIsReusedAndNeverShared) {
    std::byte* first = nullptr;
    {
        const ScratchLease lease(3 * kMiB);
        ASSERT_TRUE(lease.kept());
        first = lease.data();
        std::memset(lease.data(), 0x5a, 3 * kMiB);
        // A second lease while the first holds the block has memory of its own.
        const ScratchLease other(kMiB);
        EXPECT_FALSE(other.kept());
        std::memset(other.data(), 0x11, kMiB);
        const bool overlaps = other.data() < first + 3 * kMiB && first < other.data() + kMiB;
        EXPECT_FALSE(overlaps);
        EXPECT_EQ(lease.data()[3 * kMiB - 1], std::byte{0x5a});
    }
    // Free again: the next lease within its size gets the same block.
    const ScratchLease again(2 * kMiB);
    EXPECT_TRUE(again.kept());
    EXPECT_EQ(again.data(), first);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again.data()) % (2 * kMiB), 0U);
}

TEST(ScratchLease, LeaseAboveTheKeptSizeGivesTheKeptBlockBack) {
    std::byte* kept = nullptr;
    std::size_t kept_size = 0;
    {
        const ScratchLease lease(4 * kMiB);
        ASSERT_TRUE(lease.kept());
        kept = lease.data();
        kept_size = 4 * kMiB;
    }
    {
        // A large picture's planes: memory of the lease's own, and the kept block no longer
        // mapped beside it (the system may give its addresses to the new block).
        const ScratchLease large(kKeptScratchBytes + kMiB);
        EXPECT_FALSE(large.kept());
        large.data()[kKeptScratchBytes] = std::byte{1};
        const bool reused = kept >= large.data() && kept + kept_size <= large.data() + kKeptScratchBytes + kMiB;
        if (!reused) {
            EXPECT_FALSE(resident(kept, kept_size).has_value());
        }
    }
    // A smaller lease afterwards gets a kept block again.
    const ScratchLease small(kMiB);
    EXPECT_TRUE(small.kept());
}

TEST(ScratchLease, ConversionMemoryIsReadiedByThePool) {
    parallel::with_threads(4, [] {
        // A larger lease first, so that nothing is kept and the pool maps the block anew.
        { const ScratchLease large(kKeptScratchBytes + kMiB); }
        ready_conversion_memory().wait();
    });
    const ScratchLease lease(kKeptScratchBytes);
    ASSERT_TRUE(lease.kept());
    EXPECT_EQ(resident(lease.data(), kKeptScratchBytes), std::optional<bool>(true));
    if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
        EXPECT_TRUE(testing::advised(lease.data()));
    }
}

TEST(ScratchLease, NothingIsReadiedOnOneThread) {
    parallel::with_threads(1, [] {
        { const ScratchLease large(kKeptScratchBytes + kMiB); }
        // Ready at once, with nothing mapped: there is no pool to do the work beside the caller.
        EXPECT_EQ(ready_conversion_memory().wait_for(std::chrono::seconds(0)), std::future_status::ready);
    });
    const ScratchLease lease(kMiB);
    EXPECT_TRUE(lease.kept());
}

// A process may end before the pool got to the readying it was given (a picture that failed to
// decode at once, a short command). What the readying holds must still be in reach then, or the
// leak check at the process's end reports it.
TEST(ScratchLease, ReadyingThePoolHasNotRunYetIsNoLeak) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the leak checker of the sanitizer build";
#else
    constexpr int kThreads = 3;
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kThreads);
    tbb::task_arena arena(kThreads);
    std::atomic<int> held{0};
    std::atomic<bool> go{false};
    // Every worker of the arena is held, so what is queued next waits.
    arena.execute([&] {
        for (int i = 0; i < kThreads - 1; ++i) {
            tbb::this_task_arena::enqueue([&] {
                ++held;
                while (!go) std::this_thread::yield();
            });
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held < kThreads - 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (held < kThreads - 1) {
        go = true;
        GTEST_SKIP() << "the pool's workers didn't come";
    }
    std::shared_future<void> ready;
    // A fresh thread, so that its heap is readied as well as the kept block.
    std::thread([&] { arena.execute([&] { ready = ready_conversion_memory(); }); }).join();
    EXPECT_EQ(ready.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    go = true;
    ready.wait();
#endif
}

} // namespace
} // namespace vardello
