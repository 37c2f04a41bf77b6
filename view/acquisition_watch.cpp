#include "view/acquisition_watch.h"

#include <QTimer>

#include <algorithm>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/shared_word.h"
#include "profile/sections.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

namespace vq::view {

namespace {

// A publisher takes its presence lock before it makes its areas and writes its configuration
// before its first packet: only once a packet has arrived are the channel records its own.
bool PublisherHasStarted() {
    const std::uint8_t* receive = vq::link::LinkAreaData(vq::link::kAreaReceive);
    return receive != nullptr && vq::platform::ReadWord(receive, vq::link::kRecvReceivedOffset) > 0;
}

}  // namespace

bool StayOpenSetting() {
    return vq::profile::CProfile(vq::profile::ProfileName::Oscilloscope)
        .Get(vq::profile::kStayOpen);
}

void StoreStayOpenSetting(bool on) {
    vq::profile::CProfile(vq::profile::ProfileName::Oscilloscope).Set(vq::profile::kStayOpen, on);
}

CAcquisitionWatch::CAcquisitionWatch(COscilloscopeView& view) : QObject(&view), m_view(view) {}

void CAcquisitionWatch::OnGone() {
    // The monitor has stopped, so nothing waits on the event any more; the display's colours
    // are the last thing that points into the areas.
    if (const std::uint32_t* table = m_view.Disp().m_pColorTable) {
        std::copy(table, table + m_colors.size(), m_colors.begin());
        m_view.Disp().SetColorTable(m_colors.data());
    }
    vq::link::LinkClose(0);
    m_waiting = true;
    if (!m_view.Disp().m_paused) {
        // As a click on Pause: the sweep on screen and the history stay for browsing.
        if (vq::view::CFrameToolBar* bar = m_view.ToolBar()) {
            bar->CheckButton(vq::res::ID_CMD_PAUSE, true);
        }
        m_view.OnCmdMsg(vq::res::ID_CMD_PAUSE);
    }
    SetStatus(kAcquisitionStoppedText);
    if (m_timer == nullptr) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kPollMs);
        connect(m_timer, &QTimer::timeout, this, [this] { Poll(); });
    }
    m_timer->start();
}

void CAcquisitionWatch::Poll() {
    if (vq::link::LinkOpen(0) != vq::link::kLinkOk) {
        return;
    }
    if (!PublisherHasStarted()) {
        vq::link::LinkClose(0);
        return;
    }
    m_timer->stop();
    m_waiting = false;
    const std::uint32_t* table = nullptr;
    if (vq::link::LinkGetColorTable(&table) == vq::link::kLinkOk) {
        m_view.Disp().SetColorTable(table);
    }
    m_view.Pump().Restart();
    // The new session knows nothing of the channels the traces showed.
    m_view.RejoinChannels();
    m_view.ChannelChange().WhenIdle([this] { SetStatus(kAcquisitionBackText); });
}

void CAcquisitionWatch::SetStatus(const char* text) {
    if (vq::view::CViewFrame* frame = vq::view::ParentFrame(m_view)) {
        frame->SetStatusText(QString::fromLatin1(text));
    }
}

}  // namespace vq::view
