#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace qmcore::net {

// Runs work(begin, end) over [0, count) on a few threads when count is worth it; the first
// failure is thrown here once all have ended.
template<typename Work> void onThreads(std::size_t count, const Work &work)
{
    constexpr std::size_t kPerThread = 64;
    const std::size_t threads = std::min<std::size_t>(
        std::max(1u, std::thread::hardware_concurrency()),
        std::min<std::size_t>(8, (count + kPerThread - 1) / kPerThread));
    if (threads <= 1) {
        work(std::size_t(0), count);
        return;
    }
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::thread> workers;
    const std::size_t share = (count + threads - 1) / threads;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            try {
                work(std::min(count, t * share), std::min(count, (t + 1) * share));
            } catch (...) {
                failures[t] = std::current_exception();
            }
        });
    for (std::thread &w : workers)
        w.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace qmcore::net
