/*
 * Builds the tool window's controls from its own copy of the settings and reports each change as a
 * complete AudioSettings. A handler first updates m_settings and then emits SettingsChanged, so
 * the receiver needs no other state. Applying or storing the values is left to that receiver.
 */
#include "audio/audio_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

namespace vq::audio {

CAudioPanel::CAudioPanel(const AudioSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Tool), m_settings(settings) {
    setWindowTitle("Audio monitor");
    auto* grid = new QGridLayout(this);

    grid->addWidget(new QLabel("Trace:", this), 0, 0);
    m_trace1 = new QRadioButton("CH1", this);
    m_trace2 = new QRadioButton("CH2", this);
    auto* traces = new QButtonGroup(this);
    // The button ids double as trace numbers: idClicked passes them straight into
    // m_settings.trace.
    traces->addButton(m_trace1, 0);
    traces->addButton(m_trace2, 1);
    (m_settings.trace == 1 ? m_trace2 : m_trace1)->setChecked(true);
    grid->addWidget(m_trace1, 0, 1);
    grid->addWidget(m_trace2, 0, 2);

    grid->addWidget(new QLabel("Volume:", this), 1, 0);
    m_volume = new QSlider(Qt::Horizontal, this);
    // The range must be set before the value, because the slider clamps to its current range and
    // the default one starts at 0, which would lose negative volumes.
    m_volume->setRange(AudioSettings::kMinVolumeDb, AudioSettings::kMaxVolumeDb);
    m_volume->setPageStep(6);
    m_volume->setValue(m_settings.volumeDb);
    m_volume->setMinimumWidth(160);
    grid->addWidget(m_volume, 1, 1, 1, 2);
    m_volumeText = new QLabel(this);
    // Room for the widest text is reserved so that the layout does not shift as the number
    // changes.
    m_volumeText->setMinimumWidth(m_volumeText->fontMetrics().horizontalAdvance("+60 dB") + 4);
    grid->addWidget(m_volumeText, 1, 3);
    UpdateVolumeText();

    m_mute = new QCheckBox("Mute", this);
    m_mute->setChecked(m_settings.muted);
    grid->addWidget(m_mute, 2, 1);

    m_status = new QLabel(this);
    grid->addWidget(m_status, 3, 0, 1, 4);

    // Connected only after the initial values are set, so building the panel emits nothing.
    connect(traces, &QButtonGroup::idClicked, this, [this](int id) {
        m_settings.trace = id;
        emit SettingsChanged(m_settings);
    });
    connect(m_volume, &QSlider::valueChanged, this, [this](int db) {
        m_settings.volumeDb = db;
        UpdateVolumeText();
        emit SettingsChanged(m_settings);
    });
    connect(m_mute, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.muted = on;
        emit SettingsChanged(m_settings);
    });
}

void CAudioPanel::UpdateVolumeText() {
    m_volumeText->setText(QString::asprintf("%+d dB", m_settings.volumeDb));
}

void CAudioPanel::SetStatus(const QString& text) {
    m_status->setText(text);
}

QString CAudioPanel::Status() const {
    return m_status->text();
}

}  // namespace vq::audio
