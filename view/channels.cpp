// Channel selection, the channel settings dialog, and keeping shown channels in group 5.
//
// Waiting for the acquisition system: a sampling request shows in the configuration area only
// once the instrument has confirmed it, so ApplyChannel and OnChannelInfo wait for the area to
// show it. The steps of a change run in m_channelChange, one after another; each wait is bounded
// (m_channelConfirmTimeoutMs, 3 s, polled every 10 ms) and the event loop runs meanwhile, so the
// window keeps painting. Link messages are held back until the change is complete, and a change
// begun meanwhile waits for it. What follows a change in its caller runs once it is done.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/link.h"
#include "platform/message_box.h"
#include "quorlin/input_dialogs.h"
#include "view/oscilloscope_view.h"

using namespace vq::view;

namespace {

using vq::link::kLinkOk;

constexpr std::uint32_t kFirstChannel = 1;
constexpr std::uint32_t kLastChannel = COscilloscopeView::kMaxChannels;
constexpr std::uint32_t kDisplayableCap = vq::link::kCapScaling;  // 0x100
constexpr std::uint32_t kTraceFilter = 2;
constexpr std::uint32_t kTraceGroup = COscilloscopeView::kCaptureGroup;
constexpr std::uint32_t kProcessor = 1;
constexpr std::size_t kLabelChars = vq::link::kChanLabelSize;
// The link's callers give room for every channel number the link accepts.
constexpr std::uint32_t kGroupListRoom = vq::link::kChannelCount;

constexpr const char* kCartTypeEntry = "CartType";
constexpr const char* kDefaultCartType = "Kestrane";
constexpr const char* kManualCartType = "Research";
constexpr const char* kGroupWarningText =
    "Channel sampling rate has to be at 30kHz!\nProgram will change it back.";
constexpr const char* kGroupWarningCaption = "Channel Setting Warning";

// One reading of a group's channel list.
struct GroupList {
    std::uint32_t count = 0;
    std::uint32_t entries[kGroupListRoom] = {};

    bool Read(std::uint32_t group) {
        std::uint32_t n = 0;
        // Groups beyond the int range are refused by the link like any other bad group.
        if (vq::link::LinkGetGroupList(kProcessor, static_cast<std::int32_t>(group), &n, entries) !=
            kLinkOk) {
            return false;
        }
        count = std::min(n, kGroupListRoom);
        return true;
    }

    // Searched from the last entry: while the peer moves a channel it may list it twice, and
    // the newest entry is the one that counts.
    bool Find(std::uint32_t channel, std::uint32_t* index) const {
        for (std::uint32_t i = count; i-- > 0;) {
            if (entries[i] == channel) {
                *index = i;
                return true;
            }
        }
        return false;
    }
};

bool SamplingIs(std::uint32_t channel, std::uint32_t filter, std::uint32_t group) {
    std::uint32_t f = 0;
    std::uint32_t g = 0;
    return vq::link::LinkGetChannelSampling(static_cast<std::int32_t>(channel), &f, &g) ==
               kLinkOk &&
           f == filter && g == group;
}

// A channel whose confirmation did not come; reported once the view is consistent again.
struct Unconfirmed {
    std::uint32_t channel;
    int switchedOffTrace;      // -1: no trace was switched off because of it
    std::uint32_t backOn = 0;  // the working channel the trace went back to (0: none)
};

using UnconfirmedList = std::shared_ptr<std::vector<Unconfirmed>>;

// A wait for a channel to show in a group's list; the position found is kept.
struct GroupSearch {
    GroupList list;
    std::uint32_t index = 0;
    bool Run(std::uint32_t group, std::uint32_t channel) {
        return list.Read(group) && list.Find(channel, &index);
    }
};

std::string BoundText(int ms) {
    if (ms >= 1000 && ms % 1000 == 0) {
        const int s = ms / 1000;
        return std::to_string(s) + (s == 1 ? " second" : " seconds");
    }
    return std::to_string(ms) + " ms";
}

void ReportUnconfirmed(COscilloscopeView& view, const std::vector<Unconfirmed>& list) {
    for (const Unconfirmed& u : list) {
        std::string text = "Channel " + std::to_string(u.channel) +
                           " did not confirm its new sampling within " +
                           BoundText(view.ChannelChange().ConfirmTimeoutMs()) + ".";
        if (u.switchedOffTrace >= 0 && u.backOn != 0) {
            text += "\nCH" + std::to_string(u.switchedOffTrace + 1) + " is back on channel " +
                    std::to_string(u.backOn) + ".";
        } else if (u.switchedOffTrace >= 0) {
            text += "\nCH" + std::to_string(u.switchedOffTrace + 1) + " has been switched off.";
        }
        vq::platform::MessageBox({text, vq::platform::kAppName, vq::platform::MessageIcon::Warning,
                                  vq::platform::MessageButtons::Ok, &view});
    }
}

void RemoveActiveTrace(COscilloscopeDisp& disp, std::uint32_t t) {
    auto& list = disp.m_activeTraces;
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
}

// The trace keeps no channel: list entries, sampling, position controls (step 4 of
// ApplyChannel without the combo box, whose state the caller decides).
void LeaveWithoutChannel(COscilloscopeView& view, std::uint32_t t) {
    view.Model().SetPositionShown(t, false);
    view.Model().m_channel[t] = 0;
    RemoveActiveTrace(view.Disp(), t);
    view.Model().m_sampling[t] = {};
}

// A trace whose channel never showed up in group 5 cannot show it: its samples would be those
// of whichever channel sits at the stale position. So the trace is switched off as if its box
// had been cleared, and the channel is asked for its former sampling; that request is not
// awaited (the system has just failed to answer), and should the first request still be
// applied later, this one comes after it.
void SwitchOffUnconfirmed(COscilloscopeView& view, std::uint32_t t) {
    const std::uint32_t channel = view.Model().m_channel[t];
    if (view.Model().m_traceOn[t]) {
        view.Model().SetTraceOn(t, false);
        if (view.Disp().m_traceCount > 0) {
            --view.Disp().m_traceCount;
        }
    }
    // The list stays open: ticking the box again would only retry the channel that failed, so
    // the user can choose another one first.
    view.Model().SetChannelListEnabled(t, true);
    LeaveWithoutChannel(view, t);
    vq::link::LinkSetChannelSampling(channel, view.Model().m_savedSampling[t].filter,
                                     view.Model().m_savedSampling[t].group);
    view.Model().UpdateTraceLayout();
}

// After a channel that did not confirm, the trace goes back on the channel it showed before,
// which worked, when that one confirmed giving its place back (so the system is answering).
// Returns false when there is none to go back to.
bool GoBackToFormer(COscilloscopeView& view, std::uint32_t t, std::uint32_t former,
                    const std::vector<Unconfirmed>& unconfirmed) {
    if (former == 0 ||
        std::any_of(unconfirmed.begin(), unconfirmed.end(),
                    [former](const Unconfirmed& u) { return u.channel == former; })) {
        return false;
    }
    if (!view.Model().SelectChannel(t, former)) {
        return false;
    }
    view.Model().SetTraceOn(t, true);
    ++view.Disp().m_traceCount;
    view.ApplyChannel(t, former);
    return true;
}

void Redraw(COscilloscopeDisp& disp) {
    CDisplayDC* dc = disp.GetDC();
    disp.ResetPoints();
    disp.RedrawAll(dc);
}

bool EqualsNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        const auto lower = [](unsigned char ch) {
            return ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch - 'A' + 'a') : ch;
        };
        if (lower(x) != lower(y)) {
            return false;
        }
    }
    return true;
}

// Step 1 of ApplyChannel: the trace's former channel gets its former sampling back.
void GiveBackFormerChannel(COscilloscopeView& view, std::uint32_t t,
                           const UnconfirmedList& unconfirmed) {
    if (view.Model().m_channel[t] == 0) {
        return;
    }
    const std::uint32_t old = view.Model().m_channel[t];
    const SavedSampling back = view.Model().m_savedSampling[t];
    vq::link::LinkSetChannelSampling(old, back.filter, back.group);
    // On a time-out the channel simply leaves the trace: nothing of the view depends on its
    // sampling any more.
    view.ChannelChange().Wait([old, back] { return SamplingIs(old, back.filter, back.group); },
                              view.ChannelChange().ConfirmTimeoutMs(),
                              [old, unconfirmed](bool confirmed) {
                                  if (!confirmed) {
                                      unconfirmed->push_back({old, -1});
                                  }
                              });
}

// Step 2: the new channel joins group 5, or the trace is left without one. `former` is the
// channel the trace showed before the change (0: none).
void PutChannelOn(COscilloscopeView& view, std::uint32_t t, std::uint32_t c, std::uint32_t former,
                  const UnconfirmedList& unconfirmed) {
    CScopeModel& model = view.Model();
    if (model.m_traceOn[t] && c == 0) {
        // A ticked box without a channel to show (an empty combo box, a file naming channel 0):
        // the trace waits for a selection in its enabled combo box.
        model.SetChannelListEnabled(t, true);
        LeaveWithoutChannel(view, t);
        return;
    }
    if (!model.m_traceOn[t]) {
        model.SetChannelListEnabled(t, false);
        LeaveWithoutChannel(view, t);
        return;
    }
    model.SetChannelListEnabled(t, true);
    model.SetPositionShown(t, true);
    view.Model().m_channel[t] = c;
    view.Disp().m_activeTraces.push_back(t);
    vq::link::LinkGetChannelSampling(static_cast<std::int32_t>(c),
                                     &view.Model().m_savedSampling[t].filter,
                                     &view.Model().m_savedSampling[t].group);
    view.Model().m_sampling[t].filter = kTraceFilter;
    view.Model().m_sampling[t].group = kTraceGroup;
    vq::link::LinkSetChannelSampling(c, kTraceFilter, kTraceGroup);
    auto found = std::make_shared<GroupSearch>();
    view.ChannelChange().Wait(
        [found, c] { return found->Run(kTraceGroup, c); }, view.ChannelChange().ConfirmTimeoutMs(),
        [&view, t, c, former, found, unconfirmed](bool confirmed) {
            if (confirmed) {
                view.Model().m_sampling[t].listIndex = found->index;
                view.Model().FillRangeCombo(t);
                return;
            }
            SwitchOffUnconfirmed(view, t);
            const bool back = former != c && GoBackToFormer(view, t, former, *unconfirmed);
            unconfirmed->push_back({c, static_cast<int>(t), back ? former : 0});
        });
}

// A shown channel reported in another group is asked back into group 5.
void BringBackToGroup5(COscilloscopeView& view, std::uint32_t t, std::uint32_t channel,
                       std::uint32_t filter) {
    // The box runs its own loop, and a change may have been under way: another report or a
    // change of channel may have dealt with the trace meanwhile.
    if (view.Model().m_channel[t] != channel) {
        return;
    }
    vq::link::LinkSetChannelSampling(channel, filter, kTraceGroup);
    auto found = std::make_shared<GroupSearch>();
    view.ChannelChange().Wait(
        [found, channel] { return found->Run(kTraceGroup, channel); },
        view.ChannelChange().ConfirmTimeoutMs(),
        [&view, t, channel, found](bool confirmed) {
            const std::uint32_t u = 1 - t;
            std::uint32_t index = 0;
            if (confirmed) {
                view.Model().m_sampling[t].listIndex = found->index;
                if (view.Model().m_channel[u] != 0 &&
                    found->list.Find(view.Model().m_channel[u], &index)) {
                    view.Model().m_sampling[u].listIndex = index;
                }
                return;
            }
            // As in ApplyChannel: a trace whose channel is not in group 5 cannot be shown.
            SwitchOffUnconfirmed(view, t);
            GroupList& list = found->list;
            if (view.Model().m_channel[u] != 0 && list.Read(view.Model().m_sampling[u].group) &&
                list.Find(view.Model().m_channel[u], &index)) {
                view.Model().m_sampling[u].listIndex = index;
            }
            Redraw(view.Disp());
            const std::vector<Unconfirmed> unconfirmed = {{channel, static_cast<int>(t)}};
            view.ChannelChange().AtEnd(
                [&view, unconfirmed] { ReportUnconfirmed(view, unconfirmed); });
        });
}

}  // namespace

void COscilloscopeView::InitChannelSelection() {
    for (int t = 1; t >= 0; --t) {
        m_model.m_channel[t] = 0;
        m_disp.m_activeTraces.clear();
        // The slider position times the factor it was set up with (1 or 1000); wraps like the
        // 32-bit product would rather than overflowing.
        m_model.m_uVPerDiv[t] =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(m_model.m_scaleSlider[t].pos) *
                                      static_cast<std::uint32_t>(m_model.m_scaleFactor[t]));
        m_model.m_savedSampling[t] = {};
        m_model.m_sampling[t] = {};
        m_model.m_scaleFactor[t] = 1;
        m_model.m_invert[t] = 1;
        m_model.m_unitText[t] = "uV";
        m_model.m_range[t] = vq::capture::Range::Full;
        m_model.m_lastSample[t] = 0;
    }

    std::vector<std::uint32_t> channels;
    std::vector<std::string> labels;
    for (std::uint32_t c = kFirstChannel; c <= kLastChannel; ++c) {
        std::uint32_t caps = 0;
        char label[kLabelChars + 1] = {};  // the record's 16 bytes need not be terminated
        if (vq::link::LinkGetChannelCaps(static_cast<std::int32_t>(c), &caps) != kLinkOk ||
            (caps & kDisplayableCap) == 0 ||
            vq::link::LinkGetChannelLabel(static_cast<std::int32_t>(c), label, nullptr, nullptr) !=
                kLinkOk) {
            continue;
        }
        channels.push_back(c);
        // Latin-1, as the record's bytes are shown.
        labels.push_back(
            QString::fromLatin1(label, static_cast<qsizetype>(strnlen(label, kLabelChars)))
                .toStdString());
    }
    m_model.SetChannelList(channels, labels);

    if (m_model.m_channelCount == 0) {
        return;  // both traces stay without a channel; the histories are left alone
    }
    for (std::uint32_t t = 2; t-- > 0;) {
        m_channelChange.Do([this, t] {
            if (t < m_model.m_channelCount) {
                m_model.SelectChannelEntry(t, static_cast<int>(t));
                ApplyChannel(t, m_model.m_channelList[t]);
            } else {
                // A single eligible channel: trace 1 has no second one to show and gets none.
                m_model.SelectChannelEntry(t, -1);
                ApplyChannel(t, 0);
            }
        });
    }
    m_channelChange.Do([this] { ClearHistories(); });
}

void COscilloscopeView::ApplyChannel(std::uint32_t t, std::uint32_t c) {
    if (t > 1) {
        return;
    }
    // One step that gives the change's own steps, so that they run together even when other
    // changes are queued meanwhile.
    m_channelChange.Do([this, t, c] {
        auto unconfirmed = std::make_shared<std::vector<Unconfirmed>>();
        const std::uint32_t former = m_model.m_channel[t];
        m_channelChange.Do(
            [this, t, unconfirmed] { GiveBackFormerChannel(*this, t, unconfirmed); });
        m_channelChange.Do(
            [this, t, c, former, unconfirmed] { PutChannelOn(*this, t, c, former, unconfirmed); });
        m_channelChange.Do([this, t, unconfirmed] {
            // A channel joining or leaving group 5 can shift the other channel's position.
            for (std::uint32_t u = 2; u-- > 0;) {
                if (u == t || m_model.m_channel[u] == 0) {
                    continue;
                }
                GroupList list;
                std::uint32_t index = 0;
                if (list.Read(m_model.m_sampling[u].group) &&
                    list.Find(m_model.m_channel[u], &index)) {
                    m_model.m_sampling[u].listIndex = index;
                }
            }
            Redraw(m_disp);
            m_channelChange.AtEnd([this, unconfirmed] { ReportUnconfirmed(*this, *unconfirmed); });
        });
    });
}

void COscilloscopeView::OnChannelCheck(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    // The state of the click: should it wait behind another change, the box may change again.
    const bool checked = m_model.m_traceOn[t];
    m_channelChange.Do([this, t, checked] {
        if (checked) {
            ++m_disp.m_traceCount;
        } else if (m_disp.m_traceCount > 0) {
            --m_disp.m_traceCount;
        }
        m_model.SetChannelListEnabled(t, checked);
        ApplyChannel(t, m_model.SelectedChannel(t));
        m_channelChange.Do([this] {
            ClearHistories();
            m_model.UpdateTraceLayout();
        });
    });
}

void COscilloscopeView::OnChannelChange(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    m_channelChange.Do([this, t] {
        const std::uint32_t c = m_model.SelectedChannel(t);
        if (c != m_model.m_channel[t]) {
            ApplyChannel(t, c);
        }
        m_channelChange.Do([this] { ClearHistories(); });
    });
}

void COscilloscopeView::RejoinChannels() {
    for (std::uint32_t t = 0; t < 2; ++t) {
        const std::uint32_t channel = m_model.m_channel[t];
        if (channel == 0) {
            continue;
        }
        m_channelChange.Do([this, t, channel] {
            // What this session's channel had is what it gets back when the trace leaves it.
            SavedSampling now;
            if (vq::link::LinkGetChannelSampling(static_cast<std::int32_t>(channel), &now.filter,
                                                 &now.group) == kLinkOk) {
                m_model.m_savedSampling[t] = now;
            }
            BringBackToGroup5(*this, t, channel, kTraceFilter);
        });
    }
}

void COscilloscopeView::ShowChannelSettings(std::uint32_t t) {
    if (t > 1) {
        return;
    }
    const std::string cartType = GetGlobalProfileString("", kCartTypeEntry, kDefaultCartType);
    // Channel numbers come from the combo boxes or a file; the dialog refuses what it cannot
    // read, so the plain conversion is enough.
    vq::quorlin::RunInputDialog(EqualsNoCase(cartType, kManualCartType), this,
                                static_cast<int>(m_model.m_channel[t]));
}

void COscilloscopeView::OnChannelInfo(const vq::link::PacketHeader* packet) {
    if (packet == nullptr || packet->type != vq::link::kTypeChannelReport) {
        return;
    }
    // Read now: the packet lives in the ring, which moves on while the warning is shown.
    const std::uint32_t channel = vq::link::ChannelInfoNumber(packet);
    if (channel == 0) {
        return;  // no channel number: a trace without a channel is not meant
    }
    std::uint32_t t = 2;
    for (std::uint32_t u = 2; u-- > 0;) {
        if (m_model.m_channel[u] == channel) {
            t = u;
            break;
        }
    }
    if (t > 1) {
        return;
    }

    std::uint32_t filter = 0;
    std::uint32_t group = 0;
    if (vq::link::LinkGetChannelSampling(static_cast<std::int32_t>(channel), &filter, &group) !=
        kLinkOk) {
        return;
    }
    m_model.m_sampling[t].filter = filter;
    if (group == kTraceGroup) {
        return;
    }

    vq::platform::MessageBox({kGroupWarningText, kGroupWarningCaption,
                              vq::platform::MessageIcon::Warning, vq::platform::MessageButtons::Ok,
                              this});
    m_channelChange.Do(
        [this, t, channel, filter] { BringBackToGroup5(*this, t, channel, filter); });
}
