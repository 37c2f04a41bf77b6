// Play, pause, scroll and history browsing.
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/message_box.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

using namespace vq::view;

using namespace vq::res;

namespace {

// The pressed state of a toolbar button. Standing alone (no frame, no toolbar) the button of
// the command being run counts as just pressed and Pause as pressed while the display is paused.
bool IsPressed(const COscilloscopeView& view, int id, int commandId) {
    if (view.ToolBar() != nullptr) {
        return view.ToolBar()->IsButtonChecked(id);
    }
    return id == commandId || (id == ID_CMD_PAUSE && view.Disp().m_paused);
}

void Press(COscilloscopeView& view, int id, bool pressed) {
    if (view.ToolBar() != nullptr) {
        view.ToolBar()->CheckButton(id, pressed);
    }
}

// Play and Scroll: the same command with the wrap behaviour at the right edge as the difference.
void RunDisplay(COscilloscopeView& view, int commandId, int otherId, bool scrolling,
                const char* status) {
    if (IsPressed(view, commandId, commandId)) {
        const bool wasPaused = IsPressed(view, ID_CMD_PAUSE, commandId);
        view.Disp().m_paused = false;
        view.Disp().m_scrolling = scrolling;
        if (wasPaused) {
            // Leaving Pause: capture starts again from an empty history and a clear screen.
            view.ClearHistories();
            CDisplayDC* dc = view.Disp().GetDC();
            view.Disp().ResetPoints();
            view.Disp().RedrawAll(dc);
        }
        Press(view, ID_CMD_PAUSE, false);
        Press(view, otherId, false);
        view.Form().m_buttonLeft->hide();
        view.Form().m_buttonRight->hide();
    } else {
        // The click released the button of the running state: it stays pressed.
        Press(view, commandId, true);
    }
    SetPlayIndicator(view, QString::fromLatin1(status));
}

void ShowEndOfData(COscilloscopeView& view) {
    vq::platform::MessageBox({"You reached the end of the data.", "Information",
                              vq::platform::MessageIcon::Information,
                              vq::platform::MessageButtons::Ok, static_cast<QWidget*>(&view)});
}

}  // namespace

void COscilloscopeView::OnPlayCommand(int id) {
    switch (id) {
        case ID_CMD_PLAY:
            RunDisplay(*this, ID_CMD_PLAY, ID_CMD_SCROLL, false, "Play");
            return;
        case ID_CMD_SCROLL:
            RunDisplay(*this, ID_CMD_SCROLL, ID_CMD_PLAY, true, "Scroll");
            return;
        case ID_CMD_PAUSE:
            m_model.m_engine.NotePauseStart();
            if (IsPressed(*this, ID_CMD_PAUSE, ID_CMD_PAUSE)) {
                m_disp.m_paused = true;
                Press(*this, ID_CMD_PLAY, false);
                Press(*this, ID_CMD_SCROLL, false);
                m_form.m_buttonLeft->show();
                m_form.m_buttonRight->show();
            } else {
                // Pause is left only through Play or Scroll.
                Press(*this, ID_CMD_PAUSE, true);
            }
            SetPlayIndicator(*this, QStringLiteral("Pause"));
            return;
        case IDC_BUTTON_LEFT:
        case IDC_BUTTON_RIGHT: {
            const bool right = id == IDC_BUTTON_RIGHT;
            if (!(right ? m_model.m_engine.BrowseRight() : m_model.m_engine.BrowseLeft())) {
                ShowEndOfData(*this);
                return;
            }
            m_neuralViews.RefilterShownSweep();
            return;
        }
        default:
            return;
    }
}
