#pragma once
// The one global worker pool (oneTBB). Every parallel stage goes through these helpers; each
// task writes only its own slots, and reductions that decide a result run in a fixed order on
// the calling thread, so results never depend on the number of threads.

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

namespace vardello::parallel {

// Calls f(i) for every i in [0, n).
template <class F>
void for_each_index(std::size_t n, F&& f) {
    if (n == 0) return;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) f(i);
    });
}

// Calls f(begin, end) on consecutive chunks of at most `chunk` items covering [0, n).
template <class F>
void for_each_chunk(std::size_t n, std::size_t chunk, F&& f) {
    if (n == 0) return;
    if (chunk == 0) chunk = 1;
    const std::size_t chunks = (n + chunk - 1) / chunk;
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
        const std::size_t begin = c * chunk;
        const std::size_t end = begin + chunk < n ? begin + chunk : n;
        f(begin, end);
    });
}

// Calls f(state, i) for every i in [0, n), on chunks the pool splits down to about `chunk`
// items. Each task makes one state with make_state() and reuses it for every item of its chunk:
// for per-worker scratch that is costly to build.
template <class MakeState, class F>
void for_each_chunk_with_state(std::size_t n, std::size_t chunk, MakeState&& make_state, F&& f) {
    if (n == 0) return;
    if (chunk == 0) chunk = 1;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, chunk), [&](const tbb::blocked_range<std::size_t>& r) {
        auto state = make_state();
        for (std::size_t i = r.begin(); i != r.end(); ++i) f(state, i);
    });
}

// Runs a() and b(), at once when a worker is free, and returns when both are done.
template <class A, class B>
void fork_join(A&& a, B&& b) {
    tbb::parallel_invoke(std::forward<A>(a), std::forward<B>(b));
}

// Returns [f(0), ..., f(n-1)], each computed in parallel into its own slot.
template <class F>
auto map(std::size_t n, F&& f) -> std::vector<std::decay_t<std::invoke_result_t<F&, std::size_t>>> {
    using T = std::decay_t<std::invoke_result_t<F&, std::size_t>>;
    std::vector<T> out(n);
    for_each_index(n, [&](std::size_t i) { out[i] = f(i); });
    return out;
}

// Calls f(i) for every i in [0, n) so that of two conflicting items the one with the lower index
// has finished before the other starts; items that don't conflict run at once. When conflicting
// items are the only ones that touch the same data, the outcome is that of calling f in index
// order, whatever the number of threads. conflicts(i, visit) calls visit(j) for every j that
// conflicts with i, each once (the relation is symmetric; i itself is ignored).
template <class Conflicts, class F>
void for_each_in_conflict_order(std::size_t n, Conflicts&& conflicts, F&& f) {
    if (n == 0) return;
    // waiting[i]: the lower conflicting items not finished yet.
    const std::unique_ptr<std::atomic<std::size_t>[]> waiting(new std::atomic<std::size_t>[n]);
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t lower = 0;
        conflicts(i, [&](std::size_t j) { lower += j < i ? 1 : 0; });
        waiting[i].store(lower, std::memory_order_relaxed);
        if (lower == 0) ready.push_back(i);
    }
    tbb::parallel_for_each(ready.begin(), ready.end(), [&](std::size_t i, tbb::feeder<std::size_t>& feeder) {
        f(i);
        conflicts(i, [&](std::size_t j) {
            if (j > i && j < n && waiting[j].fetch_sub(1, std::memory_order_acq_rel) == 1) feeder.add(j);
        });
    });
}

// Has the pool start its worker threads now and returns at once. A fresh process's first parallel
// stage otherwise waits for them to be created one after another; called before work that runs on
// one thread anyway (reading a picture), their start overlaps it. Does nothing after the first
// call of the process, or where the pool has no workers.
void start_workers();

// Runs f with the pool limited to `threads` workers (1 runs everything on the calling thread).
// For tests that compare the output of one thread with that of many, and for the benchmark's
// --threads option.
template <class F>
decltype(auto) with_threads(std::size_t threads, F&& f) {
    if (threads == 0) threads = 1;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    tbb::task_arena arena(static_cast<int>(threads));
    return arena.execute(std::forward<F>(f));
}

} // namespace vardello::parallel
