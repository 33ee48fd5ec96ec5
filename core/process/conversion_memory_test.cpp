// The heap part of readying a conversion's memory, in a program with the converting programs'
// allocator: blocks the calling thread allocates after it come from memory the pool has already
// faulted in.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "base/parallel.hpp"
#include "base/scratch.hpp"

namespace {

long thread_faults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The page faults this thread takes to allocate and write 2 MiB in medium blocks.
long faults_for_medium_blocks() {
    constexpr std::size_t kBlock = std::size_t{64} << 10;
    const long before = thread_faults();
    std::vector<char*> blocks;
    for (int i = 0; i < 32; ++i) {
        auto* block = static_cast<char*>(std::malloc(kBlock));
        for (std::size_t at = 0; at < kBlock; at += 4096) block[at] = 1;
        blocks.push_back(block);
    }
    const long faults = thread_faults() - before;
    for (char* block : blocks) std::free(block);
    return faults;
}

TEST(ConversionMemory, TheCallingThreadsHeapIsFaultedInByThePool) {
    // Each on a fresh thread, which starts a heap of its own: without readying, every page of the
    // 2 MiB is a fault (512 of them); readied, the thread takes hardly any.
    long cold = 0;
    std::thread([&] { cold = faults_for_medium_blocks(); }).join();
    long readied = 0;
    std::thread([&] {
        vardello::parallel::with_threads(4, [] { vardello::ready_conversion_memory().wait(); });
        readied = faults_for_medium_blocks();
    }).join();
    EXPECT_GT(cold, 400);
    EXPECT_LT(readied, 50);
}

} // namespace
