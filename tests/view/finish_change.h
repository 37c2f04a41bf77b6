#pragma once
// Runs the event loop, as the program's own loop would, until the view's channel change (its
// waits for the acquisition system, its reports and what follows it) is done.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>

#include "view/oscilloscope_view.h"

namespace vq::test {

inline void FinishChannelChange(COscilloscopeView& view,
                                std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (view.ChannelChange().Pending()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the channel change did not end";
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

}  // namespace vq::test
