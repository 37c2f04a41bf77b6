/*
 * Builds the channel settings dialogs and decides how they are run. The shared constructor reads
 * the channel's settings once and fills the controls from them; on OK, Choice turns the controls
 * back into a sampling, which accept passes on together with that first reading. RunInputDialog is
 * the way in: it hands over to an installed runner, or else blocks in one of the two modal
 * dialogs.
 */
#include "quorlin/input_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// A function-local static is built on first use, so installing a runner does not depend on the
// initialisation order of other files. It starts empty, which selects the real dialogs.
vq::quorlin::InputDialogRunner& Runner() {
    static vq::quorlin::InputDialogRunner runner;
    return runner;
}

QString GroupName(std::uint32_t group) {
    if (group == 0) {
        return QStringLiteral("0 (not sampled)");
    }
    if (group == vq::quorlin::kHighestGroup) {
        return QStringLiteral("5 (30 kS/s)");
    }
    return QString::number(group);
}

}  // namespace

vq::quorlin::CChannelInputDialog::CChannelInputDialog(QWidget* parent, int channel, bool offerGroup)
    : QDialog(parent), m_settings(vq::quorlin::ReadChannelSettings(channel)) {
    setWindowTitle(QStringLiteral("Channel Settings"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(QString::fromLatin1(vq::quorlin::ChannelTitle(m_settings)), this);
    m_samplingText = new QLabel(QString::fromLatin1(vq::quorlin::SamplingText(m_settings)), this);
    layout->addWidget(m_title);
    layout->addWidget(m_samplingText);

    auto* form = new QFormLayout();
    m_filter = new QSpinBox(this);
    m_filter->setRange(0, static_cast<int>(vq::quorlin::kHighestFilter));
    form->addRow(QStringLiteral("Sample filter"), m_filter);
    if (offerGroup) {
        m_group = new QComboBox(this);
        for (std::uint32_t g = 0; g <= vq::quorlin::kHighestGroup; ++g) {
            // The group number travels as item data, so Choice reads it back without parsing the
            // text; the lookup of the current group below searches the same data.
            m_group->addItem(GroupName(g), QVariant(g));
        }
        form->addRow(QStringLiteral("Sample group"), m_group);
    }
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &vq::quorlin::CChannelInputDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &vq::quorlin::CChannelInputDialog::reject);
    layout->addWidget(buttons);

    const bool changeable = vq::quorlin::CanChangeSampling(m_settings);
    if (changeable) {
        // A filter number beyond what the box offers is shown at its limit; OK then sends it.
        m_filter->setValue(
            static_cast<int>(std::min(m_settings.sampling.filter, vq::quorlin::kHighestFilter)));
        if (m_group != nullptr) {
            const int index = m_group->findData(QVariant(m_settings.sampling.group));
            m_group->setCurrentIndex(index);  // none when the group is not one we offer
        }
    }
    // For a channel that cannot be changed the controls stay at their initial values, disabled;
    // those values are not the channel's sampling.
    m_filter->setEnabled(changeable);
    if (m_group != nullptr) {
        m_group->setEnabled(changeable);
    }
}

vq::quorlin::CChannelInputDialog::~CChannelInputDialog() = default;

// Starts from the sampling read at construction, so a group that has no box or no selected entry
// is kept. With filter 2 and group 5, setting the box to 3 in the automatic dialog gives filter 3,
// group 5.
vq::quorlin::SamplingChoice vq::quorlin::CChannelInputDialog::Choice() const {
    vq::quorlin::SamplingChoice choice = m_settings.sampling;
    choice.filter = static_cast<std::uint32_t>(m_filter->value());
    if (m_group != nullptr && m_group->currentIndex() >= 0) {
        choice.group = m_group->currentData().toUInt();
    }
    return choice;
}

void vq::quorlin::CChannelInputDialog::accept() {
    // The result is not used: the dialog closes whether or not a request was queued.
    vq::quorlin::ApplySamplingChoice(m_settings, Choice());
    QDialog::accept();
}

CManualInputDialog::CManualInputDialog(QWidget* parent, int channel)
    : vq::quorlin::CChannelInputDialog(parent, channel, true) {}
CManualInputDialog::~CManualInputDialog() = default;

CAutoInputDialog::CAutoInputDialog(QWidget* parent, int channel)
    : vq::quorlin::CChannelInputDialog(parent, channel, false) {}
CAutoInputDialog::~CAutoInputDialog() = default;

namespace vq::quorlin {

InputDialogRunner SetInputDialogRunner(InputDialogRunner runner) {
    return std::exchange(Runner(), std::move(runner));
}

void RunInputDialog(bool manual, QWidget* parent, int channel) {
    if (Runner()) {
        Runner()(manual, parent, channel);
        return;
    }
    if (manual) {
        // The dialog lives on the stack, so it is gone when this returns, although it has a
        // parent.
        CManualInputDialog dialog(parent, channel);
        dialog.DoModal();
    } else {
        CAutoInputDialog dialog(parent, channel);
        dialog.DoModal();
    }
}

}  // namespace vq::quorlin
