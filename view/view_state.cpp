// Construction, initial update and destruction of the view, and its small resets.
#include <QCheckBox>
#include <QCursor>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

#include "link/link.h"
#include "platform/message_box.h"
#include "res/resource.h"
#include "res/resources.h"
#include "view/acquisition_watch.h"
#include "view/oscilloscope_view.h"

using namespace vq::view;

using namespace vq::res;

COscilloscopeView::COscilloscopeView(QWidget* parent) : QWidget(parent) {
    // While a channel change runs the walk stops after the packet that began it.
    m_pump.Reader().SetHold([this] { return m_channelChange.InRun(); });
    m_pump.Reader().AddHandler(*this);
    m_neuralViews.SetSpectrumHandler([this](std::uint32_t t) { Tell(m_model.ComputeSpectrum(t)); });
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
    m_form.Follow(m_model);
    WireMessageMap();
    // The packets are read in time for the display's frames.
    m_disp.SetFrameHandler([this](auto next, auto period) { m_pump.SetFrames(next, period); });
    // The readout last put in the status bar, and the mode it reads.
    struct Readout {
        QString text;
        vq::capture::Mode mode = vq::capture::Mode::Time;
    };
    auto readout = std::make_shared<Readout>();
    auto showReadout = [this, readout](int x, int y) {
        if (!m_destroyed) {
            if (vq::view::CViewFrame* frame = ParentFrame(*this)) {
                *readout = {QString::fromStdString(m_model.CursorReadoutText(x, y)),
                            m_model.m_mode};
                frame->SetStatusText(readout->text);
            }
        }
    };
    m_disp.SetCursorReadoutHandler(showReadout);
    // A readout of the other mode (a time where the display now shows frequencies) does not
    // stay in the status bar once the mode has changed: the mouse over the display reads the new
    // mode at once, elsewhere the readout goes.
    connect(&m_model.Notifier(), &vq::view::CScopeModelNotifier::Changed, this,
            [this, readout, showReadout](int changed, std::uint32_t) {
                const auto field = static_cast<vq::view::CScopeModel::Field>(changed);
                vq::view::CViewFrame* frame = ParentFrame(*this);
                if (field != vq::view::CScopeModel::Field::Mode || m_destroyed ||
                    frame == nullptr || readout->text.isEmpty() ||
                    readout->mode == m_model.m_mode || frame->GetStatusText() != readout->text) {
                    return;
                }
                if (m_disp.underMouse()) {
                    const QPoint at = m_disp.mapFromGlobal(QCursor::pos()) * m_disp.DeviceScale();
                    showReadout(at.x(), at.y());
                } else {
                    readout->text.clear();
                    frame->SetStatusText(QString());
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

vq::view::CViewFrame* vq::view::ParentFrame(const COscilloscopeView& view) {
    return dynamic_cast<vq::view::CViewFrame*>(view.window());
}

void vq::view::SetPlayIndicator(const COscilloscopeView& view, const QString& text) {
    if (vq::view::CViewFrame* frame = ParentFrame(view)) {
        frame->SetPlayIndicatorText(text);
    }
}

bool COscilloscopeView::OnCmdMsg(int id) {
    if (m_destroyed) {
        return false;
    }
    switch (id) {
        case ID_CMD_PLAY:
        case ID_CMD_PAUSE:
        case ID_CMD_SCROLL:
            OnPlayCommand(id);
            return true;
        case ID_FILE_OPEN:
            OnFileOpen();
            return true;
        case ID_FILE_SAVE:
            OnFileSave();
            return true;
        default:
            return m_options.OnCommand(id);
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

    vq::view::CViewFrame* frame = ParentFrame(*this);
    m_pToolBar = frame != nullptr ? frame->GetToolBar() : nullptr;
    if (m_pToolBar != nullptr) {
        m_pToolBar->CheckButton(ID_CMD_PLAY, true);
        m_pToolBar->CheckButton(ID_CMD_PAUSE, false);
    }
    SetPlayIndicator(*this, "Play");

    m_form.m_buttonLeft->setIcon(QIcon(LoadBitmap(IDB_LEFT)));
    m_form.m_buttonLeft->setIconSize(LoadBitmap(IDB_LEFT).size());
    m_form.m_buttonRight->setIcon(QIcon(LoadBitmap(IDB_RIGHT)));
    m_form.m_buttonRight->setIconSize(LoadBitmap(IDB_RIGHT).size());
    m_form.m_buttonLeft->hide();
    m_form.m_buttonRight->hide();

    m_model.SetTraceOn(0, true);
    m_model.SetTraceOn(1, false);
    m_disp.m_traceCount = 1;

    if (m_model.m_mode == vq::capture::Mode::Time) {
        m_form.m_radioTime->setChecked(true);
    }

    m_model.InitScaling();
    InitChannelSelection();
    // The rest once the channels are confirmed in group 5 (the trace layout follows them).
    m_channelChange.WhenIdle([this] {
        m_model.ResetTrigger();
        m_model.ResetChannelDelay();
        m_model.UpdateTraceLayout();

        if (vq::view::CViewFrame* parentFrame = ParentFrame(*this)) {
            parentFrame->RecalcLayout();
            parentFrame->ResizeParentToFit(true);
        }

        CScopeModel::RoundDisplayToDivisions(m_disp);
        m_neuralViews.LoadSettings();
    });
}

void COscilloscopeView::ClearHistories() {
    m_model.m_engine.ClearHistories();
    m_neuralViews.Restart();
}

void COscilloscopeView::Tell(const vq::view::Notices& notices) {
    for (vq::platform::MessageRequest request : notices) {
        request.owner = static_cast<QWidget*>(this);
        vq::platform::MessageBox(request);
    }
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
