#include "PageStream.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace ReportModel {

namespace {

// Enough to keep the writer busy while the next page is measured, few
// enough that the pages waiting stay a few hundred kilobytes.
constexpr size_t Ahead = 4;

class Pipe
{
public:
    // Producer side: false when the consumer has stopped.
    bool push(int index, Page page)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_stopped || m_pages.size() < Ahead; });
        if (m_stopped)
            return false;
        m_pages.emplace_back(index, std::move(page));
        m_ready.notify_one();
        return true;
    }
    void fail(std::exception_ptr error)
    {
        const std::lock_guard lock(m_mutex);
        m_error = error;
        m_ready.notify_one();
    }

    // Consumer side: the next page, or rethrows the producer's failure.
    std::pair<int, Page> pop()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_pages.empty() || m_error; });
        if (m_pages.empty())
            std::rethrow_exception(m_error);
        auto next = std::move(m_pages.front());
        m_pages.pop_front();
        m_room.notify_one();
        return next;
    }
    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_room.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::pair<int, Page>> m_pages;
    std::exception_ptr m_error;
    bool m_stopped = false;
};

} // namespace

void forEachPage(const Document &doc, const std::function<void(int, const Page &)> &use)
{
    const int count = doc.pageCount();
    if (!doc.source || count < 2) {
        for (int i = 0; i < count; ++i)
            use(i, doc.page(i));
        return;
    }
    Pipe pipe;
    std::thread maker([&] {
        try {
            for (int i = 0; i < count; ++i)
                if (!pipe.push(i, doc.page(i)))
                    return;
        } catch (...) {
            pipe.fail(std::current_exception());
        }
    });
    try {
        for (int i = 0; i < count; ++i) {
            const auto [index, page] = pipe.pop();
            use(index, page);
        }
    } catch (...) {
        pipe.stop();
        maker.join();
        throw;
    }
    maker.join();
}

} // namespace ReportModel
