/*
 * Runs each export on its own thread and hands the result back from a timer on the owner's thread.
 * The worker writes its result, then sets a flag; the poll sees the flag, joins the thread and
 * calls back. The timer runs only while jobs are listed.
 */
#include "export/background_export.h"

#include <utility>

namespace vq::exporting {
namespace {

constexpr int kPollMs = 10;

}  // namespace

CBackgroundExports::CBackgroundExports() {
    m_poll.setInterval(kPollMs);
    QObject::connect(&m_poll, &QTimer::timeout, [this] { DeliverFinished(); });
}

CBackgroundExports::~CBackgroundExports() {
    // All jobs are told to stop before the first join, so they wind down together.
    for (const auto& job : m_jobs) {
        job->cancel = true;
    }
    for (const auto& job : m_jobs) {
        job->thread.join();
    }
}

void CBackgroundExports::DeliverFinished() {
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (!(*it)->finished.load(std::memory_order_acquire)) {
            ++it;
            continue;
        }
        std::unique_ptr<Job> job = std::move(*it);
        // Adding to a std::list leaves `it` valid, even when `done` calls Run.
        it = m_jobs.erase(it);
        job->thread.join();
        // Off the list first: `done` may start another export.
        job->done(job->result);
    }
    if (m_jobs.empty()) {
        m_poll.stop();
    }
}

void CBackgroundExports::Run(ExportJob job, std::function<void(const ExportResult&)> done) {
    auto entry = std::make_unique<Job>();
    Job* self = entry.get();
    entry->done = std::move(done);
    entry->thread = std::thread([self, job = std::move(job)]() mutable {
        self->result = job([self](std::uint64_t, std::uint64_t) { return !self->cancel; });
        job = nullptr;  // the copies go here, while the other thread goes on
        // Pairs with the acquire load in DeliverFinished: whoever sees true also sees the result.
        self->finished.store(true, std::memory_order_release);
    });
    m_jobs.push_back(std::move(entry));
    if (!m_poll.isActive()) {
        m_poll.start();
    }
}

}  // namespace vq::exporting
