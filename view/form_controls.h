#pragma once
// Thin control classes of the form with the notifications the view's message map needs.
#include <QSlider>

// A track bar. User moves arrive as Scroll(code, pos): TB_THUMBTRACK while the thumb is dragged
// (pos = the thumb's position) and TB_ENDTRACK once a drag, a key or a page move has ended.
// Positions set by code send nothing.
class CSliderCtrl : public QSlider {
    Q_OBJECT
  public:
    static constexpr int kThumbTrack = 5;  // TB_THUMBTRACK
    static constexpr int kEndTrack = 8;    // TB_ENDTRACK

    explicit CSliderCtrl(Qt::Orientation orientation, QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum, bool redraw = true);
    void SetPageSize(int size) { setPageStep(size); }
    void SetPos(int pos);  // kept inside the range, sends nothing
    int GetPos() const { return value(); }
    int GetRangeMin() const { return minimum(); }
    int GetRangeMax() const { return maximum(); }

  signals:
    void Scroll(int code, int pos);

  private:
    bool m_settingByCode = false;
    bool m_endPending = false;
};
