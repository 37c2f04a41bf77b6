#pragma once
// The program's frame and view over an in-process publisher, with the message boxes recorded
// and the toolbar clicked as a user clicks it (a checkable button toggles before its command).
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>

#include <cstdint>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "res/resource.h"
#include "view/frame_fixture.h"
#include "view/oscilloscope_view.h"

namespace vq::test {

class HistoryFixture : public FrameFixture {
  protected:
    void SetUp() override {
        previousHandler = platform::SetMessageHandler([this](const platform::MessageRequest& r) {
            messages.push_back(r);
            return platform::MessageResult::Ok;
        });
        FrameFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        InitialUpdate();
        view = &View();
    }

    void TearDown() override {
        view = nullptr;
        FrameFixture::TearDown();
        platform::SetMessageHandler(previousHandler);
    }

    // What a click on a toolbar button does: the button toggles, then the command arrives.
    void Click(int id) {
        QAction* action = frame->Command(id);
        ASSERT_NE(action, nullptr);
        action->trigger();
    }

    bool Pressed(int id) const { return frame->ToolBar()->IsButtonChecked(id); }
    QString StatusWord() const { return frame->GetPlayIndicatorText(); }

    // Both histories with `n` samples: trace 0 holds f0(k), trace 1 holds f1(k), kept as 16-bit
    // A/D values (tests that check the values keep them within that range).
    template <typename F0, typename F1>
    void FillHistories(std::int32_t n, F0 f0, F1 f1) {
        view->Model().m_history[0].clear();
        view->Model().m_history[1].clear();
        for (std::int32_t k = 0; k < n; ++k) {
            view->Model().m_history[0].push_back(static_cast<std::int16_t>(f0(k)));
            view->Model().m_history[1].push_back(static_cast<std::int16_t>(f1(k)));
        }
    }

    // A sweep of 40000 samples: 100 samples per point, 400 columns, one pixel per point.
    void UseSpan40000() {
        view->Model().m_samplesPerPoint = 100;
        view->Disp().m_width = 400;
        view->Disp().m_step = 1;
        view->Disp().m_sweepSamples = 40000;
        view->Model().m_samplesLeft = 100;  // the current point has taken no sample yet
    }

    std::vector<platform::MessageRequest> messages;
    platform::MessageHandler previousHandler;
    COscilloscopeView* view = nullptr;
};

}  // namespace vq::test
