#pragma once
// What the view needs of the main frame that holds it. The frame implements it; the view finds
// it as its top-level window.
#include <QString>

namespace vq::view {

// The frame's toolbar as the view uses it: the pressed state of the toggle buttons.
class CFrameToolBar {
  public:
    virtual ~CFrameToolBar() = default;
    virtual bool IsButtonChecked(int id) const = 0;      // TB_ISBUTTONCHECKED
    virtual void CheckButton(int id, bool checked) = 0;  // TB_CHECKBUTTON
};

class CViewFrame {
  public:
    virtual ~CViewFrame() = default;
    virtual CFrameToolBar* GetToolBar() = 0;
    // What the play-state pane (101) of the status bar shows.
    virtual void SetPlayIndicatorText(const QString& text) = 0;
    virtual QString GetPlayIndicatorText() const = 0;
    // The message pane of the status bar.
    virtual void SetStatusText(const QString& text) = 0;
    virtual QString GetStatusText() const { return {}; }
    // Lays out the bars and the view again (RecalcLayout with notification).
    virtual void RecalcLayout() = 0;
    // Resizes the frame so that the view shows the whole form; shrinks only.
    virtual void ResizeParentToFit(bool shrinkOnly) = 0;
};

}  // namespace vq::view
