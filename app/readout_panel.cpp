/*
 * Builds a dock with two group boxes and carries text and settings between their widgets and the
 * owner. Readout lines come in as name and value pairs and leave as one block of text per box. The
 * trace choice, levels and slopes are kept only in the widgets, so the getters read them from
 * there. The setters change the same widgets as the user does, so a setter that really changes a
 * value also raises the panel's signal.
 */
#include "app/readout_panel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace vq::app {

namespace {

constexpr double kLevelLimit = 1e9;

// No line break follows the last row, and an empty list gives an empty text, which clears the
// label.
QString Text(const std::vector<measure::ReadoutLine>& lines) {
    QStringList rows;
    for (const measure::ReadoutLine& l : lines) {
        rows << QString::fromStdString(l.name + ": " + l.value);
    }
    return rows.join('\n');
}

QLabel* MakeText(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text keeps a character such as < in a name or value from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

CReadoutPanel::CReadoutPanel(QWidget* parent) : QDockWidget("Readout", parent) {
    // QMainWindow::saveState and restoreState recognise a dock by this name, so changing it would
    // lose a saved position.
    setObjectName("readoutPanel");
    // Closable is left out, so the dock has no close button of its own.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);

    m_cursorBox = new QGroupBox("Cursors", body);
    auto* cursorLayout = new QVBoxLayout(m_cursorBox);
    m_cursorTrace = new QComboBox(m_cursorBox);
    // The order matters: CursorTrace and SetCursorTrace use the item's index as the trace number.
    m_cursorTrace->addItem("V1, V2 on CH1", 0);
    m_cursorTrace->addItem("V1, V2 on CH2", 1);
    cursorLayout->addWidget(m_cursorTrace);
    m_cursorText = MakeText(m_cursorBox);
    cursorLayout->addWidget(m_cursorText);
    column->addWidget(m_cursorBox);

    m_measureBox = new QGroupBox("Measurements", body);
    auto* measureLayout = new QVBoxLayout(m_measureBox);
    auto* levels = new QFormLayout();
    for (std::uint32_t t = 0; t < 2; ++t) {
        auto* row = new QWidget(m_measureBox);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        m_level[t] = new QDoubleSpinBox(row);
        // Needed because a QDoubleSpinBox otherwise accepts only 0 to 99.99; setValue clamps to
        // this range.
        m_level[t]->setRange(-kLevelLimit, kLevelLimit);
        m_level[t]->setDecimals(3);
        // Typing 1.25 then reports one change, on Enter or loss of focus, instead of one for each
        // keystroke.
        m_level[t]->setKeyboardTracking(false);
        m_slope[t] = new QComboBox(row);
        // Rising must stay at index 0 and falling at 1, since LevelSlope and SetLevel go by index.
        m_slope[t]->addItem("rising", static_cast<int>(measure::Slope::Rising));
        m_slope[t]->addItem("falling", static_cast<int>(measure::Slope::Falling));
        rowLayout->addWidget(m_level[t], 1);
        rowLayout->addWidget(m_slope[t]);
        levels->addRow(t == 0 ? "CH1 level" : "CH2 level", row);
        connect(m_level[t], &QDoubleSpinBox::valueChanged, this, [this] { emit LevelsChanged(); });
        connect(m_slope[t], &QComboBox::currentIndexChanged, this,
                [this] { emit LevelsChanged(); });
    }
    measureLayout->addLayout(levels);
    m_measureText = MakeText(m_measureBox);
    measureLayout->addWidget(m_measureText);
    column->addWidget(m_measureBox);
    column->addStretch(1);
    setWidget(body);

    // Connected after the items are added, because the first addItem moves the index from -1 to 0
    // and would already emit.
    connect(m_cursorTrace, &QComboBox::currentIndexChanged, this,
            [this] { emit CursorTraceChanged(CursorTrace()); });
}

void CReadoutPanel::ShowCursorSection(bool shown) {
    m_cursorBox->setVisible(shown);
}

void CReadoutPanel::ShowMeasurementSection(bool shown) {
    m_measureBox->setVisible(shown);
}

void CReadoutPanel::SetCursorLines(const std::vector<measure::ReadoutLine>& lines) {
    m_cursorText->setText(Text(lines));
}

void CReadoutPanel::SetMeasurementLines(const std::vector<measure::ReadoutLine>& lines) {
    m_measureText->setText(Text(lines));
}

QString CReadoutPanel::CursorText() const {
    return m_cursorText->text();
}

QString CReadoutPanel::MeasurementText() const {
    return m_measureText->text();
}

std::uint32_t CReadoutPanel::CursorTrace() const {
    return m_cursorTrace->currentIndex() == 1 ? 1 : 0;
}

void CReadoutPanel::SetCursorTrace(std::uint32_t t) {
    m_cursorTrace->setCurrentIndex(t == 1 ? 1 : 0);
}

// A trace number above 1 is read as trace 1, which keeps the array index in range.
double CReadoutPanel::Level(std::uint32_t t) const {
    return m_level[t > 1 ? 1 : t]->value();
}

measure::Slope CReadoutPanel::LevelSlope(std::uint32_t t) const {
    return m_slope[t > 1 ? 1 : t]->currentIndex() == 1 ? measure::Slope::Falling
                                                       : measure::Slope::Rising;
}

// Level and slope are set one after the other and each change emits LevelsChanged, so a listener
// can be called twice and see the new level with the old slope the first time. The level is
// rounded to three decimals.
void CReadoutPanel::SetLevel(std::uint32_t t, double level, measure::Slope slope) {
    const std::uint32_t i = t > 1 ? 1 : t;
    m_level[i]->setValue(level);
    m_slope[i]->setCurrentIndex(slope == measure::Slope::Falling ? 1 : 0);
}

// Changes only the text behind the number; the level's value is not converted to the new unit.
void CReadoutPanel::SetLevelUnit(std::uint32_t t, const QString& unit) {
    m_level[t > 1 ? 1 : t]->setSuffix(" " + unit);
}

}  // namespace vq::app
