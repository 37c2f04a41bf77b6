/*
 * Connects the user's clicks, keys and controls to COverview, and shows its rendered image and
 * settings. The picture paints the renderer's image and asks the renderer which channel lies under
 * a point, then passes the choice on through Select and PutOnTrace. The panel works in both
 * directions: ShowSettings fills the controls from the current settings, TakeControls reads them
 * all back and calls Apply. ShowSettings has to run before the user changes a control, because the
 * constructor leaves the controls at their widget defaults and TakeControls would apply those as
 * well.
 */
#include "overview/overview_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "overview/overview.h"

namespace vq::overview {
namespace {

// Window lengths in seconds; each is stored as its item's data, which TakeControls reads back, so
// the item's text is for display only.
constexpr double kWindowChoices[] = {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0};

// Selects the item whose data is `value`, adding one for a value set elsewhere (a script).
void SelectValue(QComboBox* combo, double value, const QString& text) {
    // Compared with a tolerance, so a value that differs only by rounding finds its item instead
    // of adding a near duplicate. An added item stays in the list and is found the next time.
    for (int i = 0; i < combo->count(); ++i) {
        if (std::abs(combo->itemData(i).toDouble() - value) < 1e-9) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    combo->addItem(text, value);
    combo->setCurrentIndex(combo->count() - 1);
}

QDoubleSpinBox* ScaleBox(QWidget* parent, const QString& prefix) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0.001, 1e9);
    box->setDecimals(3);
    box->setPrefix(prefix);
    // valueChanged then waits until typing is finished. Otherwise typing 200 would apply 2, 20 and
    // 200 in turn.
    box->setKeyboardTracking(false);
    return box;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Picture

COverviewPicture::COverviewPicture(COverview& overview, QWidget* parent)
    : QWidget(parent), m_overview(overview) {
    // Takes focus by Tab as well as by click, which keyPressEvent needs.
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint, so paintEvent must cover the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 200);
}

void COverviewPicture::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    const QImage& image = m_overview.Renderer().Image();
    // Drawn unscaled at the origin, so widget coordinates are image coordinates and mouse
    // positions can go to ChannelAt as they are.
    p.drawImage(0, 0, image);
    // Until the next frame fits the picture to a new size.
    if (image.width() < width()) {
        // An image 900 wide in a widget 1000 wide leaves columns 900 to 999 to fill.
        p.fillRect(image.width(), 0, width() - image.width(), height(), Qt::black);
    }
    if (image.height() < height()) {
        p.fillRect(0, image.height(), width(), height() - image.height(), Qt::black);
    }
}

// Any button on a strip selects its channel, but only the left one puts it on a trace. A press
// outside the strips gives channel 0 and changes nothing, not even the focus.
void COverviewPicture::mousePressEvent(QMouseEvent* event) {
    const std::uint32_t channel = m_overview.Renderer().ChannelAt(event->position().toPoint());
    if (channel == 0) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_overview.Select(channel);
    if (event->button() == Qt::LeftButton) {
        const bool second =
            (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
        m_overview.PutOnTrace(second ? 1 : 0, channel);
    }
}

void COverviewPicture::contextMenuEvent(QContextMenuEvent* event) {
    const std::uint32_t channel = m_overview.Renderer().ChannelAt(event->pos());
    if (channel == 0) {
        return;
    }
    m_overview.Select(channel);
    QMenu menu(this);
    for (std::uint32_t t = 0; t < 2; ++t) {
        QAction* a =
            menu.addAction(QStringLiteral("Channel %1 on trace %2").arg(channel).arg(t + 1));
        a->setEnabled(m_overview.Traces().Offered(channel));
        // The trace and channel are captured by value: `t` changes with the loop, and the action
        // must keep the numbers its text shows.
        connect(a, &QAction::triggered, this,
                [this, t, channel] { m_overview.PutOnTrace(t, channel); });
    }
    // exec returns only once the menu has closed, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

// Moves by `by` places in the order of Shown(), stopping at the ends without wrapping.
void COverviewPicture::MoveSelection(int by) {
    const std::vector<std::uint32_t>& shown = m_overview.Renderer().Shown();
    if (shown.empty()) {
        return;
    }
    const auto it = std::find(shown.begin(), shown.end(), m_overview.Selected());
    // With no shown channel selected, the start lies just outside the list on the side the move
    // comes from: 1 lands on the first strip, -1 on the last.
    const long at = it == shown.end() ? (by > 0 ? -1 : static_cast<long>(shown.size()))
                                      : static_cast<long>(it - shown.begin());
    const long next = std::clamp<long>(at + by, 0, static_cast<long>(shown.size()) - 1);
    m_overview.Select(shown[static_cast<std::size_t>(next)]);
}

// Left and Right jump by the number of strips in the first column, treating Shown() as running
// down one column after another. With 64 strips in two columns of 32, Right moves 32 places and
// Page Down 8. In a single column, Left and Right reach the ends.
void COverviewPicture::keyPressEvent(QKeyEvent* event) {
    const COverviewRenderer& r = m_overview.Renderer();
    // Strips per column: those that share the first one's left edge.
    int perColumn = 1;
    if (!r.Shown().empty()) {
        const int left = r.StripRect(r.Shown().front()).left();
        perColumn = static_cast<int>(
            std::count_if(r.Shown().begin(), r.Shown().end(),
                          [&](std::uint32_t c) { return r.StripRect(c).left() == left; }));
    }
    switch (event->key()) {
        case Qt::Key_Up:
            MoveSelection(-1);
            break;
        case Qt::Key_Down:
            MoveSelection(1);
            break;
        case Qt::Key_Left:
            MoveSelection(-perColumn);
            break;
        case Qt::Key_Right:
            MoveSelection(perColumn);
            break;
        case Qt::Key_PageUp:
            MoveSelection(-std::max(1, perColumn / 4));
            break;
        case Qt::Key_PageDown:
            MoveSelection(std::max(1, perColumn / 4));
            break;
        case Qt::Key_Home:
            // A step as large as the highest channel number; the clamp in MoveSelection turns it
            // into the first strip, or the last for End.
            MoveSelection(-static_cast<int>(kMaxChannel));
            break;
        case Qt::Key_End:
            MoveSelection(static_cast<int>(kMaxChannel));
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_overview.Selected() != 0) {
                m_overview.PutOnTrace((event->modifiers() & Qt::ShiftModifier) != 0 ? 1 : 0,
                                      m_overview.Selected());
            }
            break;
        default:
            // Other keys go to the base class and skip the accept below, so a parent widget can
            // still handle them.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// Panel

COverviewPanel::COverviewPanel(COverview& overview, QWidget* parent)
    : QWidget(parent), m_overview(overview) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setSpacing(2);
    auto* row1 = new QHBoxLayout();
    auto* row2 = new QHBoxLayout();
    column->addLayout(row1);
    column->addLayout(row2);

    m_window = new QComboBox(this);
    m_window->setObjectName("window");
    for (const double s : kWindowChoices) {
        m_window->addItem(QStringLiteral("%1 s").arg(s), s);
    }
    m_sweep = new QComboBox(this);
    m_sweep->setObjectName("sweep");
    m_sweep->addItem(QStringLiteral("Sweep"));
    m_sweep->addItem(QStringLiteral("Scroll"));
    m_layout = new QComboBox(this);
    m_layout->setObjectName("layout");
    // The order of the items is the settings' layout code, since the index is stored directly. The
    // filter box below works the same way; a new item in the middle would change the meaning of
    // stored profiles.
    m_layout->addItem(QStringLiteral("One column"));
    m_layout->addItem(QStringLiteral("Columns"));
    m_layout->addItem(QStringLiteral("Groups"));
    m_columns = new QSpinBox(this);
    m_columns->setObjectName("columns");
    m_columns->setRange(1, 8);
    m_columns->setPrefix(QStringLiteral("columns "));
    m_groupSize = new QSpinBox(this);
    m_groupSize->setObjectName("groupSize");
    m_groupSize->setRange(2, 32);
    m_groupSize->setPrefix(QStringLiteral("of "));
    m_electrodeScale = ScaleBox(this, QStringLiteral("electrodes +-"));
    m_electrodeScale->setObjectName("electrodeScale");
    m_analogScale = ScaleBox(this, QStringLiteral("analog +-"));
    m_analogScale->setObjectName("analogScale");
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_window, m_sweep, m_layout, m_columns, m_groupSize,
                                         m_electrodeScale, m_analogScale}) {
        row1->addWidget(w);
    }
    row1->addStretch();

    m_filter = new QComboBox(this);
    m_filter->setObjectName("filter");
    m_filter->addItem(QStringLiteral("No filter"));
    m_filter->addItem(QStringLiteral("Spike band"));
    m_filter->addItem(QStringLiteral("Field potential"));
    m_reference = new QCheckBox(QStringLiteral("CAR"), this);
    m_reference->setObjectName("reference");
    m_reference->setToolTip(
        QStringLiteral("Common average reference of the electrode channels "
                       "of each rate"));
    m_referenceChannels = new QLineEdit(this);
    m_referenceChannels->setObjectName("referenceChannels");
    m_referenceChannels->setPlaceholderText(QStringLiteral("all electrodes"));
    m_referenceChannels->setToolTip(QStringLiteral("The reference's channels, e.g. 1-32,40"));
    m_activity = new QCheckBox(QStringLiteral("Activity"), this);
    m_activity->setObjectName("activity");
    m_heat = new QComboBox(this);
    m_heat->setObjectName("heat");
    // Index 0 turns the heat map off; the others are the heat code plus one.
    m_heat->addItem(QStringLiteral("No heat map"));
    m_heat->addItem(QStringLiteral("Heat: RMS"));
    m_heat->addItem(QStringLiteral("Heat: spike rate"));
    m_heatMax = ScaleBox(this, QStringLiteral("top "));
    m_heatMax->setObjectName("heatMax");
    for (QWidget* w : std::initializer_list<QWidget*>{m_filter, m_reference, m_referenceChannels,
                                                      m_activity, m_heat, m_heatMax}) {
        row2->addWidget(w);
    }
    row2->addStretch();

    m_picture = new COverviewPicture(overview, this);
    column->addWidget(m_picture, 1);
    m_message = new QLabel(this);
    m_message->setObjectName("message");
    column->addWidget(m_message);
    connect(&overview, &COverview::MessageChanged, m_message, &QLabel::setText);

    const auto take = [this] { TakeControls(); };
    // activated fires only on the user's choice, whereas the valueChanged and toggled signals
    // connected below also fire when ShowSettings sets a value. m_showing holds those back.
    for (QComboBox* c : {m_window, m_sweep, m_layout, m_filter, m_heat}) {
        connect(c, &QComboBox::activated, this, take);
    }
    for (QSpinBox* s : {m_columns, m_groupSize}) {
        connect(s, &QSpinBox::valueChanged, this, take);
    }
    for (QDoubleSpinBox* s : {m_electrodeScale, m_analogScale, m_heatMax}) {
        connect(s, &QDoubleSpinBox::valueChanged, this, take);
    }
    for (QCheckBox* c : {m_reference, m_activity}) {
        connect(c, &QCheckBox::toggled, this, take);
    }
    // Taken on Return or when the field loses focus, so a half-typed list such as "1-" is not
    // parsed at each key.
    connect(m_referenceChannels, &QLineEdit::editingFinished, this, take);
}

QString COverviewPanel::MessageText() const {
    return m_message->text();
}

void COverviewPanel::ShowSettings() {
    // Without the flag the first spin box to change would call TakeControls, which would read the
    // controls not yet filled and apply their old values over the new settings.
    m_showing = true;
    const Settings& s = m_overview.CurrentSettings();
    SelectValue(m_window, s.windowSeconds, QStringLiteral("%1 s").arg(s.windowSeconds));
    m_sweep->setCurrentIndex(s.scroll ? 1 : 0);
    m_layout->setCurrentIndex(s.layout);
    m_columns->setValue(s.columns);
    m_groupSize->setValue(s.groupSize);
    // The column count matters for Columns and Groups, the group size for Groups only.
    m_columns->setEnabled(s.layout != 0);
    m_groupSize->setEnabled(s.layout == 2);
    m_electrodeScale->setValue(s.electrodeScale);
    m_analogScale->setValue(s.analogScale);
    m_filter->setCurrentIndex(s.filter);
    m_reference->setChecked(s.reference);
    m_referenceChannels->setText(s.referenceChannels);
    m_referenceChannels->setEnabled(s.reference);
    m_activity->setChecked(s.activity);
    m_heat->setCurrentIndex(s.heatMap ? 1 + s.heat : 0);
    m_heatMax->setValue(s.heatMax);
    m_heatMax->setEnabled(s.heatMap);
    m_showing = false;
}

void COverviewPanel::TakeControls() {
    if (m_showing) {
        return;
    }
    // Starts from the current settings so that fields without a control here keep their values.
    Settings s = m_overview.CurrentSettings();
    s.windowSeconds = m_window->currentData().toDouble();
    s.scroll = m_sweep->currentIndex() == 1;
    s.layout = m_layout->currentIndex();
    s.columns = m_columns->value();
    s.groupSize = m_groupSize->value();
    s.electrodeScale = m_electrodeScale->value();
    s.analogScale = m_analogScale->value();
    s.filter = m_filter->currentIndex();
    s.reference = m_reference->isChecked();
    ChannelSet set;
    if (ChannelSetFromText(m_referenceChannels->text(), &set)) {
        // Stored in its shortest form: "3, 1-2" becomes "1-3", and a list of all electrodes
        // becomes empty. The field itself shows this after the next ShowSettings.
        s.referenceChannels = ChannelSetText(set);
    } else {
        // The previous list stays in force while the other controls are still applied.
        m_message->setText(QStringLiteral("The reference takes electrode channels 1-%1, such as "
                                          "1-32,40.")
                               .arg(kLastElectrode));
    }
    s.activity = m_activity->isChecked();
    s.heatMap = m_heat->currentIndex() > 0;
    s.heat = m_heat->currentIndex() == 2 ? 1 : 0;
    s.heatMax = m_heatMax->value();
    m_overview.Apply(s);
}

// ---------------------------------------------------------------------------------------------
// Dock

COverviewDock::COverviewDock(COverview& overview, QWidget* parent)
    : QDockWidget(parent), m_overview(overview) {}

// Tells the overview when the dock is closed from its own title bar, so that its open state
// follows the window.
void COverviewDock::closeEvent(QCloseEvent* event) {
    event->accept();
    m_overview.SetOpen(false);
}

}  // namespace vq::overview
