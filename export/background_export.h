#pragma once
// Exports written on threads of their own, from data copied beforehand, while the event loop
// goes on: each job's outcome comes back to the context object's thread. A job still running
// when this goes is cancelled (at its next progress call) and waited for; its outcome is then
// not delivered.
#include <QObject>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "export/export_types.h"

namespace vq::exporting {

using ExportJob = std::function<ExportResult(const ProgressFn&)>;

class CBackgroundExports {
  public:
    explicit CBackgroundExports(QObject* context) : m_context(context) {}
    ~CBackgroundExports();
    CBackgroundExports(const CBackgroundExports&) = delete;
    CBackgroundExports& operator=(const CBackgroundExports&) = delete;

    // Runs `job` (it must own or copy all it reads); `done` gets its result on the context's
    // thread.
    void Run(ExportJob job, std::function<void(const ExportResult&)> done);
    std::size_t Running() const;

  private:
    struct Job {
        std::thread thread;
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
    };
    void JoinFinished();

    QObject* m_context;
    std::list<std::unique_ptr<Job>> m_jobs;
};

}  // namespace vq::exporting
