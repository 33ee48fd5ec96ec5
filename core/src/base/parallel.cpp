#include "base/parallel.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace vardello::parallel {

void start_workers() {
    static std::atomic<bool> started{false};
    if (tbb::this_task_arena::max_concurrency() <= 1 || started.exchange(true, std::memory_order_relaxed)) return;
    // Enqueued work asks the pool for its workers, which start one another in a chain while work
    // is left: a short nap per worker keeps some left until the last of them has started.
    tbb::this_task_arena::enqueue([] {
        const int workers = tbb::this_task_arena::max_concurrency();
        tbb::parallel_for(
            0, workers, [](int) { std::this_thread::sleep_for(std::chrono::microseconds(300)); },
            tbb::simple_partitioner());
    });
}

} // namespace vardello::parallel
