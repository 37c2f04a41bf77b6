#pragma once
// The overview's window content: a row of controls over the picture, and a line for what it
// has to say. The picture takes clicks (trace 1; with Shift, Ctrl or Alt trace 2), the context
// menu (either trace) and the keyboard (arrows, Page Up/Down, Home/End choose a strip; Return
// puts it on trace 1, Shift+Return on trace 2).
#include <QDockWidget>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace vq::overview {

class COverview;

class COverviewPicture : public QWidget {
    Q_OBJECT
  public:
    explicit COverviewPicture(COverview& overview, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {900, 700}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void MoveSelection(int by);
    COverview& m_overview;
};

class COverviewPanel : public QWidget {
    Q_OBJECT
  public:
    explicit COverviewPanel(COverview& overview, QWidget* parent = nullptr);

    COverviewPicture* Picture() const { return m_picture; }
    // The controls show the overview's settings.
    void ShowSettings();
    QString MessageText() const;

  private:
    void TakeControls();

    COverview& m_overview;
    COverviewPicture* m_picture = nullptr;
    QComboBox* m_window = nullptr;
    QComboBox* m_sweep = nullptr;
    QComboBox* m_layout = nullptr;
    QSpinBox* m_columns = nullptr;
    QSpinBox* m_groupSize = nullptr;
    QDoubleSpinBox* m_electrodeScale = nullptr;
    QDoubleSpinBox* m_analogScale = nullptr;
    QComboBox* m_filter = nullptr;
    QCheckBox* m_reference = nullptr;
    QLineEdit* m_referenceChannels = nullptr;
    QCheckBox* m_activity = nullptr;
    QComboBox* m_heat = nullptr;
    QDoubleSpinBox* m_heatMax = nullptr;
    QLabel* m_message = nullptr;
    bool m_showing = false;
};

// The dock: closing it closes the overview.
class COverviewDock : public QDockWidget {
    Q_OBJECT
  public:
    COverviewDock(COverview& overview, QWidget* parent);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    COverview& m_overview;
};

}  // namespace vq::overview
