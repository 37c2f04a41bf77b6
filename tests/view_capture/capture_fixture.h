#pragma once
// A view inside its frame over an in-process publisher, with channels put on traces and packets
// of group 5 delivered through the real receive ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>

#include "app/main_frame.h"
#include "display/display_dc.h"
#include "link/link.h"
#include "link/link_layout.h"
#include "platform/message_box.h"
#include "res/resource.h"
#include "view/frame_fixture.h"
#include "view/oscilloscope_view.h"

namespace vq::test {

class CaptureFixture : public FrameFixture {
  protected:
    static constexpr std::size_t kChunk = 4000;  // packets per delivery, below the 5000 per message

    void SetUp() override {
        FrameFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Publishing mode keeps the reader where an earlier test of this process left it.
        link::LinkResetReadPosition();
        m_previousHandler = platform::SetMessageHandler([this](const platform::MessageRequest& r) {
            messages.push_back(r);
            return platform::MessageResult::Ok;
        });
        InitialUpdate();
        view = &View();
        // Channels 1 and 2 in group 5, in this order: sample 0 and 1 of every packet.
        pub.SetGroupList(5, {1, 2});
        PutChannel(0, 1, 0);
        // 200 ms/DIV, as typed: 100 samples in every column of the 600 (the form starts at 201,
        // whose columns hold 100 or 101).
        view->Form().m_editTimeBase->setText(QStringLiteral("200"));
        emit view->Form().m_editTimeBase->KillFocus();
        view->Disp().ResetPoints();
        // Points start on a boundary: one point per m_samplesPerPoint packets from now.
        view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
        // Whatever the start-up left in the ring is not part of the test.
        view->Pump().OnLinkMessage(vq::link::kLinkOk, 0);
    }

    void TearDown() override {
        platform::SetMessageHandler(m_previousHandler);
        FrameFixture::TearDown();
    }

    // Puts channel c on trace t (switched on) as channel selection does, with the channel at
    // position listIndex of group 5's list.
    void PutChannel(std::uint32_t t, std::uint32_t c, std::uint32_t listIndex) {
        view->Model().m_channel[t] = c;
        view->Model().m_sampling[t] = capture::TraceSampling{2, 5, listIndex};
        auto& active = view->Disp().m_activeTraces;
        if (std::find(active.begin(), active.end(), t) == active.end()) {
            active.push_back(t);
        }
        view->Disp().m_traceCount = static_cast<std::uint32_t>(active.size());
        view->Model().SetTraceOn(t, true);
        view->Model().FillRangeCombo(t);
        view->Model().UpdateTraceLayout();
    }

    // Takes the channel off trace t and switches the trace off.
    void RemoveChannel(std::uint32_t t) {
        view->Model().m_channel[t] = 0;
        view->Model().m_sampling[t] = capture::TraceSampling{};
        auto& active = view->Disp().m_activeTraces;
        active.erase(std::remove(active.begin(), active.end(), t), active.end());
        view->Disp().m_traceCount = static_cast<std::uint32_t>(active.size());
        view->Model().SetTraceOn(t, false);
    }

    // The pointer over the display at (x, y): the readout in the status bar follows it.
    void MoveMouse(int x, int y) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view->Disp(), &move);
    }

    void Deliver() { view->Pump().OnLinkMessage(vq::link::kLinkOk, 0); }

    // One packet of group 5 with samples for the channels at list positions 0 and 1.
    void Feed(std::int16_t s0, std::int16_t s1 = 0) {
        pub.PublishGroupPacket(5, {s0, s1});
        Deliver();
    }

    // n packets, sample pair i from gen(i), delivered in chunks.
    void FeedN(std::size_t n,
               const std::function<std::pair<std::int16_t, std::int16_t>(std::size_t)>& gen) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto [a, b] = gen(i);
            pub.PublishGroupPacket(5, {a, b});
            if ((i + 1) % kChunk == 0) {
                Deliver();
            }
        }
        Deliver();
    }

    void FeedConstant(std::size_t n, std::int16_t s0, std::int16_t s1 = 0) {
        FeedN(n, [&](std::size_t) { return std::make_pair(s0, s1); });
    }

    // Samples of one sweep at the current time base.
    std::uint32_t Sweep() const { return view->Model().m_engine.SweepSamples(); }

    QRgb Pixel(int x, int y) { return view->Disp().GetDC()->Pixel(x, y); }
    QRgb TraceColor(std::uint32_t t) const {
        return CDisplayDC::ToRgb(view->Disp().m_pColorTable[link::kColorTrace0 + t]);
    }

    CMainFrame& Frame() { return *frame; }

    COscilloscopeView* view = nullptr;
    std::vector<platform::MessageRequest> messages;

  private:
    platform::MessageHandler m_previousHandler;
};

}  // namespace vq::test
