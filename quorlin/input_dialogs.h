#pragma once
// The channel settings dialogs: each shows a channel's label and current sampling and lets the
// user ask the acquisition system for another sample filter; the manual dialog also offers the
// sample group. Both are modal and return nothing the caller relies on.
#include <QDialog>

#include <functional>

#include "quorlin/channel_settings.h"

class QComboBox;
class QLabel;
class QSpinBox;

namespace vq::quorlin {

// Common part of the two dialogs.
class CChannelInputDialog : public QDialog {
    Q_OBJECT
  public:
    ~CChannelInputDialog() override;

    int DoModal() { return exec(); }

    const vq::quorlin::ChannelSettings& Settings() const { return m_settings; }
    QLabel* TitleLabel() const { return m_title; }
    QLabel* SamplingLabel() const { return m_samplingText; }
    QSpinBox* FilterBox() const { return m_filter; }
    QComboBox* GroupBox() const { return m_group; }  // null in the automatic dialog
    // The sampling the controls show (the current group where there is no group choice).
    vq::quorlin::SamplingChoice Choice() const;

  public slots:
    // OK: sends the choice when it changes the channel's sampling, then closes.
    void accept() override;

  protected:
    CChannelInputDialog(QWidget* parent, int channel, bool offerGroup);

  private:
    vq::quorlin::ChannelSettings m_settings;
    QLabel* m_title = nullptr;
    QLabel* m_samplingText = nullptr;
    QSpinBox* m_filter = nullptr;
    QComboBox* m_group = nullptr;
};

}  // namespace vq::quorlin

// Filter and group chosen by hand.
class CManualInputDialog : public vq::quorlin::CChannelInputDialog {
    Q_OBJECT
  public:
    CManualInputDialog(QWidget* parent, int channel);
    ~CManualInputDialog() override;
};

// Only the filter: the channel keeps its group.
class CAutoInputDialog : public vq::quorlin::CChannelInputDialog {
    Q_OBJECT
  public:
    CAutoInputDialog(QWidget* parent, int channel);
    ~CAutoInputDialog() override;
};

namespace vq::quorlin {

// Runs one settings dialog: the manual or the automatic one, for `channel`, owned by `parent`.
using InputDialogRunner = std::function<void(bool manual, QWidget* parent, int channel)>;

// Replaces how the dialogs are run (tests record the choice instead of blocking); an empty
// runner restores the real dialogs. Returns the runner installed before.
InputDialogRunner SetInputDialogRunner(InputDialogRunner runner);

// Constructs the chosen dialog, runs it modally and destroys it.
void RunInputDialog(bool manual, QWidget* parent, int channel);

}  // namespace vq::quorlin
