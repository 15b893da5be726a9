#include "ops/Batch.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace ops {

void RunBatch(std::size_t Count, int Jobs, const std::function<void(std::size_t)>& Job,
              const std::function<bool()>& Stopped)
{
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            if (Stopped()) return;
            const std::size_t index = next.fetch_add(1);
            if (index >= Count) return;
            Job(index);
        }
    };
    const std::size_t threads = std::min<std::size_t>(Count, static_cast<std::size_t>(std::max(Jobs, 1)));
    if (threads <= 1) {
        work();
        return;
    }
    std::vector<std::thread> running;
    for (std::size_t i = 0; i < threads; ++i) running.emplace_back(work);
    for (std::thread& thread : running) thread.join();
}

} // namespace ops
