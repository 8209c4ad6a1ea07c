#pragma once

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace Conferencia {

// Runs work(i) for i in [0, count) on all cores, each worker taking the
// next index until none is left or stop is set; a slot per index keeps the
// results in order (empty where the work never ran). progress(done) comes
// from the workers, at most every 20 ms, and once at the end. Blocks the
// calling thread.
template<typename Result, typename Work>
std::vector<std::optional<Result>> forEachIndex(int count, Work work, const std::atomic_bool &stop,
    const std::function<void(int done)> &progress)
{
    constexpr qint64 everyMs = 20;
    std::vector<std::optional<Result>> results(static_cast<size_t>(std::max(count, 0)));
    std::atomic_int next { 0 };
    std::atomic_int done { 0 };
    std::atomic<qint64> lastReport { -everyMs };
    QElapsedTimer clock;
    clock.start();

    auto worker = [&] {
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return;
            const int i = next.fetch_add(1);
            if (i >= count)
                return;
            results[size_t(i)] = work(i);
            const int finished = done.fetch_add(1) + 1;
            if (progress) {
                const qint64 now = clock.elapsed();
                qint64 last = lastReport.load(std::memory_order_relaxed);
                if (now - last >= everyMs && lastReport.compare_exchange_strong(last, now))
                    progress(finished);
            }
        }
    };

    QThreadPool pool;
    const int threads = std::max(1, std::min(QThread::idealThreadCount(), count));
    pool.setMaxThreadCount(threads);
    for (int t = 0; t < threads; ++t)
        pool.start(worker);
    pool.waitForDone();
    if (progress)
        progress(done.load());
    return results;
}

} // namespace Conferencia
