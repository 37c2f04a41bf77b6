#pragma once
// Exports written on threads of their own, from data copied beforehand, while the event loop
// goes on: each job's outcome comes back on the thread that made this object (which must turn
// an event loop), found by a timer once the job's thread has ended and been joined, so that
// the handing over is plain to the thread checker. A job still running when this goes is cancelled
// (at its next progress call) and waited for; its outcome is then not delivered.
#include <QObject>
#include <QTimer>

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
    CBackgroundExports();
    ~CBackgroundExports();
    CBackgroundExports(const CBackgroundExports&) = delete;
    CBackgroundExports& operator=(const CBackgroundExports&) = delete;

    // Runs `job` (it must own or copy all it reads); `done` gets its result on this thread.
    void Run(ExportJob job, std::function<void(const ExportResult&)> done);
    std::size_t Running() const { return m_jobs.size(); }

  private:
    struct Job {
        std::thread thread;
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        ExportResult result;                            // written by the job's thread
        std::function<void(const ExportResult&)> done;  // only ever touched on this thread
    };
    void DeliverFinished();

    QTimer m_poll;
    std::list<std::unique_ptr<Job>> m_jobs;
};

}  // namespace vq::exporting
