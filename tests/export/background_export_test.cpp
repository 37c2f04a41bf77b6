// Exports on threads of their own: the outcome comes back on the starting thread, the event
// loop turns meanwhile, and a job still running when the runner goes is cancelled and waited
// for.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>

#include "export/background_export.h"

namespace vq::exporting {
namespace {

bool Serve(const std::function<bool()>& until) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!until() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return until();
}

TEST(BackgroundExport, TheOutcomeComesBackOnTheStartingThreadWhileTheLoopTurns) {
    QObject context;
    CBackgroundExports exports;
    std::atomic<bool> release{false};
    std::atomic<int> ticks{0};
    bool done = false;
    ExportResult got;
    std::thread::id doneOn;
    exports.Run(
        [&](const ProgressFn& progress) {
            // Waits for the other thread to have turned its loop: it must not be waiting here.
            while (!release) {
                progress(0, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ExportResult r;
            r.rows = 42;
            return r;
        },
        [&](const ExportResult& r) {
            got = r;
            done = true;
            doneOn = std::this_thread::get_id();
        });
    EXPECT_EQ(exports.Running(), 1u);
    QObject::connect(&context, &QObject::objectNameChanged, [&] { ++ticks; });
    // Events of this thread are handled while the job runs.
    QMetaObject::invokeMethod(
        &context, [&] { context.setObjectName("turned"); }, Qt::QueuedConnection);
    ASSERT_TRUE(Serve([&] { return ticks > 0; }));
    EXPECT_FALSE(done);
    release = true;
    ASSERT_TRUE(Serve([&] { return done; }));
    EXPECT_EQ(got.rows, 42u);
    EXPECT_EQ(doneOn, std::this_thread::get_id());
    EXPECT_TRUE(Serve([&] { return exports.Running() == 0; }));
}

TEST(BackgroundExport, AJobStillRunningAtTheEndIsCancelledAndItsOutcomeDropped) {
    std::atomic<bool> cancelled{false};
    bool done = false;
    {
        CBackgroundExports exports;
        for (int i = 0; i < 3; ++i) {
            exports.Run(
                [&](const ProgressFn& progress) {
                    while (progress(0, 1)) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    cancelled = true;
                    ExportResult r;
                    r.status = ExportResult::Status::Cancelled;
                    return r;
                },
                [&](const ExportResult&) { done = true; });
        }
    }
    EXPECT_TRUE(cancelled);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done) << "an outcome was delivered after its runner went";
}

}  // namespace
}  // namespace vq::exporting
