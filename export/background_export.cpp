#include "export/background_export.h"

#include <QMetaObject>

#include <utility>

namespace vq::exporting {

CBackgroundExports::~CBackgroundExports() {
    for (const auto& job : m_jobs) {
        job->cancel = true;
    }
    for (const auto& job : m_jobs) {
        job->thread.join();
    }
}

void CBackgroundExports::JoinFinished() {
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if ((*it)->finished) {
            (*it)->thread.join();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t CBackgroundExports::Running() const {
    std::size_t n = 0;
    for (const auto& job : m_jobs) {
        n += job->finished ? 0 : 1;
    }
    return n;
}

void CBackgroundExports::Run(ExportJob job, std::function<void(const ExportResult&)> done) {
    JoinFinished();
    auto entry = std::make_unique<Job>();
    Job* self = entry.get();
    QObject* context = m_context;
    entry->thread =
        std::thread([self, context, job = std::move(job), done = std::move(done)]() mutable {
            const ExportResult r =
                job([self](std::uint64_t, std::uint64_t) { return !self->cancel; });
            job = nullptr;  // the copies go here, not on the other thread
            if (!self->cancel) {
                QMetaObject::invokeMethod(
                    context, [done = std::move(done), r] { done(r); }, Qt::QueuedConnection);
            }
            self->finished = true;
        });
    m_jobs.push_back(std::move(entry));
}

}  // namespace vq::exporting
