// Construction, initial update and destruction of the view, and its small resets.
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

#include "link/link.h"
#include "res/resource.h"
#include "res/resources.h"
#include "view/acquisition_watch.h"
#include "view/oscilloscope_view.h"

using namespace vq::view;

using namespace vq::res;

namespace {

constexpr std::int32_t kFrontEndScalingChannel = 1;
constexpr std::int32_t kAnalogInputScalingChannel = 129;
constexpr std::int32_t kDefaultTriggerLevel = 50;

ChannelScale ToChannelScale(const vq::link::ScalingRecord& record) {
    ChannelScale scale;
    scale.digMax = record.digMax;  // sign-extended from 16 bits
    scale.anaMax = record.anaMax;
    // The peer does not always terminate the unit.
    scale.unit.assign(record.unit, strnlen(record.unit, sizeof(record.unit)));
    return scale;
}

}  // namespace

COscilloscopeView::COscilloscopeView(QWidget* parent) : QWidget(parent) {
    m_traceIter = m_disp.m_activeTraces.end();
    // While a channel change runs the walk stops after the packet that began it.
    m_pump.Reader().SetHold([this] { return m_channelChange.InRun(); });
    m_pump.Reader().AddHandler(*this);
    m_neuralViews.SetSpectrumHandler([this](std::uint32_t t) { ComputeSpectrum(t); });
    // The acquisition application has gone: close the main frame, which ends the program, or
    // when the user asked for it, keep what was captured and wait for it to come back.
    m_acquisitionWatch = new vq::view::CAcquisitionWatch(*this);
    m_pump.SetGoneHandler([this] {
        if (vq::view::StayOpenSetting()) {
            m_acquisitionWatch->OnGone();
        } else if (QWidget* frame = window()) {
            frame->close();
        }
    });
    m_model.m_engine.AddListener(this);
    m_form.Create(*this);
    WireMessageMap();
    // The monitor posts in time for the display's frames.
    m_disp.SetFrameHandler(
        [this](auto next, auto period) { m_pump.Monitor().SetFrames(next, period); });
    m_disp.SetCursorReadoutHandler([this](int x, int y) {
        if (!m_destroyed) {
            ShowCursorReadout(x, y);
        }
    });
    connect(&m_channelChange, &CChannelChange::Started, this, [this] { m_linkHold.Begin(); });
    connect(&m_channelChange, &CChannelChange::Finished, this,
            [this] { m_linkHold.End([this] { m_pump.Reader().Resume(); }); });
}

COscilloscopeView::~COscilloscopeView() {
    // Without a frame the view's own destruction is the destroy path.
    OnDestroy();
}

vq::view::CViewFrame* COscilloscopeView::GetParentFrame() const {
    return dynamic_cast<vq::view::CViewFrame*>(window());
}

void COscilloscopeView::SetPlayIndicatorText(const QString& text) {
    if (vq::view::CViewFrame* frame = GetParentFrame()) {
        frame->SetPlayIndicatorText(text);
    }
}

bool COscilloscopeView::OnCmdMsg(int id) {
    if (m_destroyed) {
        return false;
    }
    switch (id) {
        case ID_CMD_PLAY:
            OnCmdPlay();
            return true;
        case ID_CMD_PAUSE:
            OnCmdPause();
            return true;
        case ID_CMD_SCROLL:
            OnCmdScroll();
            return true;
        case ID_FILE_OPEN:
            OnFileOpen();
            return true;
        case ID_FILE_SAVE:
            OnFileSave();
            return true;
        default:
            return OnDisplayOptionCmd(id);
    }
}

void vq::view::ReplaceControl(QWidget* parent, QWidget* window, int id) {
    auto* form = qobject_cast<COscilloscopeView*>(parent);
    QWidget* placeholder = form != nullptr ? form->Form().Control(id) : nullptr;
    if (placeholder == nullptr || window == nullptr) {
        return;
    }
    const QRect rect(placeholder->mapTo(parent, QPoint(0, 0)), placeholder->size());
    const bool visible = !placeholder->isHidden();
    delete placeholder;
    window->setParent(parent);
    window->setGeometry(rect);
    window->setProperty(kControlIdProperty, id);
    window->setVisible(visible);
}

void vq::view::ReplaceControl(QWidget* parent, COscilloscopeDisp* window, int id) {
    auto* form = qobject_cast<COscilloscopeView*>(parent);
    QWidget* placeholder = form != nullptr ? form->Form().Control(id) : nullptr;
    if (placeholder == nullptr || window == nullptr) {
        return;
    }
    const QRect rect(placeholder->mapTo(parent, QPoint(0, 0)), placeholder->size());
    const bool visible = !placeholder->isHidden();
    const Qt::FocusPolicy focus = placeholder->focusPolicy();
    delete placeholder;
    window->Create(parent, rect, id);
    window->setProperty(kControlIdProperty, id);
    window->setFocusPolicy(focus);
    window->setVisible(visible);
}

void COscilloscopeView::OnInitialUpdate() {
    m_pump.Start();

    ReplaceControl(this, &m_disp, IDC_DISPLAY);

    vq::view::CViewFrame* frame = GetParentFrame();
    m_pToolBar = frame != nullptr ? frame->GetToolBar() : nullptr;
    if (m_pToolBar != nullptr) {
        m_pToolBar->CheckButton(ID_CMD_PLAY, true);
        m_pToolBar->CheckButton(ID_CMD_PAUSE, false);
    }
    SetPlayIndicatorText("Play");

    m_form.m_buttonLeft->setIcon(QIcon(LoadBitmap(IDB_LEFT)));
    m_form.m_buttonLeft->setIconSize(LoadBitmap(IDB_LEFT).size());
    m_form.m_buttonRight->setIcon(QIcon(LoadBitmap(IDB_RIGHT)));
    m_form.m_buttonRight->setIconSize(LoadBitmap(IDB_RIGHT).size());
    m_form.m_buttonLeft->hide();
    m_form.m_buttonRight->hide();

    m_form.m_checkChannel[0]->setChecked(true);
    m_form.m_checkChannel[1]->setChecked(false);
    m_disp.m_traceCount = 1;

    if (m_model.m_mode == vq::capture::Mode::Time) {
        m_form.m_radioTime->setChecked(true);
    }

    InitScaling();
    InitChannelSelection();
    // The rest once the channels are confirmed in group 5 (the trace layout follows them).
    AfterChannelChange([this] {
        ResetTrigger();
        ResetChannelDelay();
        UpdateTraceLayout();

        if (vq::view::CViewFrame* parentFrame = GetParentFrame()) {
            parentFrame->RecalcLayout();
            parentFrame->ResizeParentToFit(true);
        }

        RoundDisplayToDivisions(m_disp);
        m_neuralViews.LoadSettings();
    });
}

void COscilloscopeView::RoundDisplayToDivisions(COscilloscopeDisp& disp) {
    if (disp.m_hDivs != 0) {
        disp.m_width = disp.m_width / disp.m_hDivs * disp.m_hDivs;
    }
    if (disp.m_vDivs != 0) {
        disp.m_height = disp.m_height / disp.m_vDivs * disp.m_vDivs;
    }
}

void COscilloscopeView::InitScaling() {
    vq::link::ScalingRecord record{};
    if (vq::link::LinkGetChannelScaling(kFrontEndScalingChannel, &record) == vq::link::kLinkOk) {
        m_model.m_scaling[0] = ToChannelScale(record);
    }
    if (vq::link::LinkGetChannelScaling(kAnalogInputScalingChannel, &record) == vq::link::kLinkOk) {
        m_model.m_scaling[1] = ToChannelScale(record);
    }
    const int height = static_cast<int>(m_disp.m_height);
    for (int t = 1; t >= 0; --t) {
        m_form.m_sliderPosition[t]->SetRange(1, height, true);
        m_form.m_sliderPosition[t]->SetPageSize(1);
        m_form.m_sliderPosition[t]->SetPos(static_cast<int>(m_disp.m_height / 2));
    }
    SetupModeControls();
}

void COscilloscopeView::ResetTrigger() {
    m_form.CheckRadioButton(IDC_RADIO_TRIGGER_OFF, IDC_RADIO_TRIGGER_NORMAL, IDC_RADIO_TRIGGER_OFF);
    m_form.CheckRadioButton(IDC_RADIO_SOURCE_CH1, IDC_RADIO_SOURCE_CH2, IDC_RADIO_SOURCE_CH1);
    m_form.CheckRadioButton(IDC_RADIO_SLOPE_RISE, IDC_RADIO_SLOPE_FALL, IDC_RADIO_SLOPE_RISE);
    m_form.CheckRadioButton(IDC_RADIO_SINGLESHOT_OFF, IDC_RADIO_SINGLESHOT_ON,
                            IDC_RADIO_SINGLESHOT_OFF);
    m_model.m_triggerLevel = kDefaultTriggerLevel;
    m_form.m_editTriggerLevel->setText(QString::asprintf("%i", m_model.m_triggerLevel));
    m_model.m_triggerDelayMs = 0;
    m_form.m_editTriggerDelay->setText(QString::asprintf("%i", m_model.m_triggerDelayMs));
    m_model.m_triggerMode = vq::capture::TriggerMode::Off;
    m_model.m_triggerSource = vq::capture::TriggerSource::Ch1;
    m_model.m_triggerSlope = vq::capture::Slope::Rise;
    m_model.m_triggered = false;
    m_model.m_singleShot = vq::capture::SingleShot::Off;
}

void COscilloscopeView::ResetChannelDelay() {
    m_model.m_channelDelayMs = 0;
    m_model.m_channelDelaySamples = 0;
    m_form.m_editChannelDelay->setText(QString::asprintf("%i", m_model.m_channelDelayMs));
}

void COscilloscopeView::ClearHistories() {
    m_model.m_engine.ClearHistories();
    m_neuralViews.Restart();
}

void COscilloscopeView::OnDestroy() {
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    for (const std::uint32_t t : m_disp.m_activeTraces) {
        if (t < 2) {
            vq::link::LinkSetChannelSampling(m_model.m_channel[t],
                                             m_model.m_savedSampling[t].filter,
                                             m_model.m_savedSampling[t].group);
        }
    }
}

// The view shows no packets of these kinds.
