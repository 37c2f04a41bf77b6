// Saving and loading the view's settings as ".ocf" files.
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "link/link.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/safe_path.h"
#include "res/resource.h"
#include "view/file_names.h"
#include "view/ocf_format.h"
#include "view/oscilloscope_view.h"

using namespace vq::view;
using vq::capture::DelayMsToSamples;

using namespace vq::res;
using vq::capture::Mode;
using vq::capture::ModeFromCode;
using vq::capture::Range;
using vq::capture::SingleShot;
using vq::capture::Slope;
using vq::capture::SlopeFromCode;
using vq::capture::ToCode;
using vq::capture::TriggerMode;
using vq::capture::TriggerModeFromCode;
using vq::capture::TriggerSource;
using vq::capture::TriggerSourceFromCode;
using vq::view::OcfContents;
using vq::view::OcfHeader;
using vq::view::OcfStatus;
using vq::view::OcfTraceRecord;

namespace {

constexpr const char* kFileFilter = "Oscilloscope Configuration File (*.ocf)";
constexpr const char* kDefaultSuffix = "ocf";
constexpr std::uint32_t kNoSelection = 0xFFFFFFFF;
constexpr std::uint32_t kMagPerScaleStep = 10000;  // "Mag/DIV" per scale slider step

void Exclaim(COscilloscopeView& view, const QString& text) {
    vq::platform::MessageBox({text.toStdString(), vq::platform::kAppName,
                              vq::platform::MessageIcon::Warning, vq::platform::MessageButtons::Ok,
                              static_cast<QWidget*>(&view)});
}

QString WithPath(const char* format, const std::string& path) {
    return QString::fromLatin1(format).arg(QString::fromStdString(path));
}

// "Unable to open <path>", with why when something other than a regular file is there.
QString UnableToOpen(const std::string& path, const std::string& refused, const char* aborted) {
    QString text = WithPath("Unable to open\n%1\n", path);
    if (!vq::platform::RefuseForReplacing(path).empty()) {
        text += "(" + QString::fromStdString(refused) + ")\n";
    }
    return text + "\n" + aborted;
}

// Slider positions are ints; a file's unsigned value beyond that is kept at the largest one
// (the slider then keeps it inside its range).
int ToSliderPos(std::uint32_t v) {
    return static_cast<int>(std::min<std::uint32_t>(v, INT_MAX));
}
int ToSliderPos(std::int32_t v) {
    return v;
}

std::uint32_t ItemData(const QComboBox* combo, int index, bool* ok) {
    return combo->itemData(index).toUInt(ok);
}

// From the last item down to the first, each match is selected: the lowest one stays selected,
// and without a match the selection is left as it was.
void SelectItemWithData(QComboBox* combo, std::uint32_t data) {
    for (int i = combo->count() - 1; i >= 0; --i) {
        bool ok = false;
        if (ItemData(combo, i, &ok) == data && ok) {
            combo->setCurrentIndex(i);
        }
    }
}

std::uint32_t SelectedItemData(const QComboBox* combo) {
    const int index = combo->currentIndex();
    if (index < 0) {
        return kNoSelection;
    }
    bool ok = false;
    const std::uint32_t data = ItemData(combo, index, &ok);
    return ok ? data : kNoSelection;
}

// Reads at most one whole file's worth; what follows the second record is ignored anyway.
bool ReadFileHead(const std::string& path, vq::view::OcfFileBytes& buffer, std::size_t* size,
                  std::string* refused) {
    // Only a regular file: a FIFO would block until someone writes to it.
    const int fd = vq::platform::OpenRegularFile(path, refused);
    std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    std::size_t got = 0;
    while (got < buffer.size()) {
        const std::size_t n = std::fread(buffer.data() + got, 1, buffer.size() - got, file);
        if (n == 0) {
            break;  // end of file or a read error: the file ends here
        }
        got += n;
    }
    std::fclose(file);
    *size = got;
    return true;
}

}  // namespace

void COscilloscopeView::OnFileSave() {
    vq::platform::FileDialogRequest request;
    request.save = true;
    request.filter = kFileFilter;
    request.defaultSuffix = kDefaultSuffix;
    std::vector<std::uint32_t> channels;
    for (std::uint32_t t = 0; t < 2; ++t) {
        if (m_form.m_checkChannel[t]->checkState() == Qt::Checked && m_model.m_channel[t] != 0) {
            channels.push_back(m_model.m_channel[t]);
        }
    }
    request.suggestedName =
        vq::view::SuggestedFileName(channels, {}, kDefaultSuffix, QDateTime::currentDateTime());
    request.owner = static_cast<QWidget*>(this);
    const std::string path = vq::platform::FileDialog(request);
    if (!path.empty()) {
        SaveConfiguration(path);
    }
}

void COscilloscopeView::OnFileOpen() {
    vq::platform::FileDialogRequest request;
    request.save = false;
    request.filter = kFileFilter;
    request.defaultSuffix = kDefaultSuffix;
    request.owner = static_cast<QWidget*>(this);
    const std::string path = vq::platform::FileDialog(request);
    if (!path.empty()) {
        LoadConfiguration(path);
    }
}

void COscilloscopeView::SaveConfiguration(const std::string& path) {
    OcfHeader header;
    header.mode = static_cast<std::uint32_t>(ToCode(m_model.m_mode));
    header.channelDelayMs = m_model.m_channelDelayMs;
    header.timeBase = static_cast<std::uint32_t>(m_form.m_sliderTimeBase->GetPos());
    header.minFreq = ReadEditNumber(m_form.m_editMinFreq->text());
    header.triggerMode = static_cast<std::uint32_t>(ToCode(m_model.m_triggerMode));
    header.triggerSource = static_cast<std::uint32_t>(ToCode(m_model.m_triggerSource));
    header.triggerSlope = static_cast<std::uint32_t>(ToCode(m_model.m_triggerSlope));
    header.triggerLevel = m_model.m_triggerLevel;
    header.triggerDelayMs = m_model.m_triggerDelayMs;
    header.singleShot = ToCode(m_model.m_singleShot);

    OcfTraceRecord records[2];
    for (std::uint32_t t = 0; t < 2; ++t) {
        OcfTraceRecord& r = records[t];
        r.channel = SelectedItemData(m_form.m_comboChannel[t]);
        r.enabled = m_form.m_checkChannel[t]->checkState() == Qt::Checked ? 1 : 0;
        r.scale = static_cast<std::uint32_t>(m_form.m_sliderScale[t]->GetPos());
        r.range = ToCode(m_model.m_range[t]);
        r.invert = m_model.m_invert[t];
        r.baseline = m_disp.m_baseline[t];
        r.filter = m_model.m_sampling[t].filter;
        r.group = m_model.m_sampling[t].group;
    }
    const vq::view::OcfFileBytes bytes = vq::view::EncodeOcfFile(header, records[0], records[1]);

    // Written to a temporary file in the same folder and renamed over the old one only once it
    // is complete, so a failed save never costs the user the file that was there.
    // Never written over (nor through) a FIFO, a device, a folder or a symlink.
    if (const std::string refused = vq::platform::RefuseForReplacing(path); !refused.empty()) {
        Exclaim(*this, UnableToOpen(path, refused, "Saving aborted."));
        return;
    }
    QSaveFile file(QString::fromStdString(path));
    // Unbuffered: a failing write is seen by the write itself, not lost in a flush that the
    // commit would not report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Exclaim(*this, WithPath("Unable to open\n%1\n\nSaving aborted.", path));
        return;
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size || !file.flush() ||
        !file.commit()) {
        file.cancelWriting();  // the temporary file goes, the old file stays
        Exclaim(*this, WithPath("Unable to write\n%1\n\nSaving aborted.", path));
        return;
    }
    if (m_configurationFileUsed) {
        m_configurationFileUsed(path);
    }
}

void COscilloscopeView::LoadConfiguration(const std::string& path) {
    vq::view::OcfFileBytes buffer{};
    std::size_t size = 0;
    std::string refused;
    if (!ReadFileHead(path, buffer, &size, &refused)) {
        Exclaim(*this, UnableToOpen(path, refused, "Loading aborted."));
        return;
    }
    const OcfContents contents = vq::view::ParseOcf(std::span(buffer.data(), size));
    if (contents.status == OcfStatus::NotOcf) {
        // Also a file too short to hold a header.
        Exclaim(*this, QStringLiteral("This does not appear to be a valid file type."));
        return;
    }
    if (contents.status == OcfStatus::BadVersion) {
        Exclaim(*this, QStringLiteral("Incorrect version of the file."));
        return;
    }
    if (m_configurationFileUsed) {
        m_configurationFileUsed(path);
    }
    const OcfHeader& h = contents.header;

    ApplyTriggerSettings(h.triggerMode, h.triggerSource, h.triggerSlope, h.triggerLevel,
                         h.triggerDelayMs, h.singleShot);

    m_model.m_channelDelayMs = h.channelDelayMs;
    m_model.m_channelDelaySamples = DelayMsToSamples(m_model.m_channelDelayMs);
    m_form.m_editChannelDelay->setText(QString::asprintf("%i", m_model.m_channelDelayMs));

    const Mode mode = ModeFromCode(h.mode);
    m_form.CheckRadioButton(IDC_RADIO_TIME, IDC_RADIO_FREQ,
                            mode == Mode::Frequency ? IDC_RADIO_FREQ : IDC_RADIO_TIME);
    SetMode(mode);

    m_disp.ResetPoints();

    // The time-mode slider starts at 1 ms/DIV; a 0 there would divide by zero below.
    const std::uint32_t timeBase =
        (m_model.m_mode == Mode::Time && h.timeBase == 0) ? 1 : h.timeBase;
    m_form.m_editTimeBase->setText(QString::asprintf("%u", timeBase));
    m_form.m_editMinFreq->setText(QString::asprintf("%u", static_cast<std::uint32_t>(h.minFreq)));
    // The slider follows the edit: it is what the spectrum uses as MAX FREQ and what the next
    // save writes, so a load followed by a save gives the same file back.
    m_form.m_sliderTimeBase->SetPos(ToSliderPos(timeBase));

    if (m_model.m_mode == Mode::Time) {
        // The same decimation as a typed time base: a value whose sweep would not fit in 32 bits
        // is decimated as the largest that fits.
        m_model.m_engine.SetTimeBase(timeBase);
        ValidateTriggerDelay();
    }

    // Trace by trace, each once the previous trace's channel change is done.
    for (std::uint32_t t = 0; t < contents.traceCount; ++t) {
        m_channelChange.Do([this, t, r = contents.traces[t]] { LoadTraceRecord(t, r); });
    }
}

void COscilloscopeView::LoadTraceRecord(std::uint32_t t, const vq::view::OcfTraceRecord& r) {
    SelectItemWithData(m_form.m_comboChannel[t], r.channel);
    SelectItemWithData(m_form.m_comboRange[t], r.range);

    m_model.m_range[t] = static_cast<Range>(r.range);
    m_model.m_invert[t] = r.invert;
    m_form.m_checkInvert[t]->setChecked(m_model.m_invert[t] == -1);

    const Qt::CheckState state = m_form.m_checkChannel[t]->checkState();
    if (r.enabled != 0 && state == Qt::Unchecked) {
        m_form.m_checkChannel[t]->setChecked(true);
        m_disp.m_traceCount += 1;
        m_form.m_comboChannel[t]->setEnabled(true);
    } else if (r.enabled == 0 && state == Qt::Checked) {
        m_form.m_checkChannel[t]->setChecked(false);
        if (m_disp.m_traceCount != 0) {
            m_disp.m_traceCount -= 1;
        }
        m_form.m_comboChannel[t]->setEnabled(false);
    }

    ApplyChannel(t, r.channel);
    m_channelChange.Do([this, t, r] {
        ClearHistories();

        // The scale slider starts at 1: a 0 would make the scales divide by zero.
        const std::uint32_t scale = std::max<std::uint32_t>(r.scale, 1);
        if (m_model.m_mode == Mode::Time) {
            // Kept inside the signed range: a huge file value must not wrap to 0 or below.
            const std::int64_t uV = std::int64_t{scale} * m_model.m_scaleFactor[t];
            m_model.m_uVPerDiv[t] =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(uV, 1, INT32_MAX));
            m_form.m_editScale[t]->setText(QString::asprintf("%u", scale));
        } else {
            m_form.m_editScale[t]->setText(QString::asprintf("%u", scale * kMagPerScaleStep));
        }
        m_form.m_sliderScale[t]->SetPos(ToSliderPos(scale));
        UpdateRawPerDiv(t);

        m_disp.m_baseline[t] = r.baseline;
        m_form.m_sliderPosition[t]->SetPos(ToSliderPos(r.baseline));

        // Keeps group 5 for a trace that is on; the file's group is not used. For a trace that
        // is off this asks for channel 0, which the link refuses.
        m_model.m_sampling[t].filter = r.filter;
        vq::link::LinkSetChannelSampling(m_model.m_channel[t], m_model.m_sampling[t].filter,
                                         m_model.m_sampling[t].group);
    });
}

void COscilloscopeView::ApplyTriggerSettings(std::uint32_t mode, std::uint32_t source,
                                             std::uint32_t slope, std::int32_t level,
                                             std::int32_t delayMs, std::uint8_t singleShot) {
    m_model.m_triggered = false;
    m_model.m_triggerMode = TriggerModeFromCode(mode);
    switch (m_model.m_triggerMode) {
        case TriggerMode::Auto:
            m_form.CheckRadioButton(IDC_RADIO_TRIGGER_OFF, IDC_RADIO_TRIGGER_NORMAL,
                                    IDC_RADIO_TRIGGER_AUTO);
            break;
        case TriggerMode::Normal:
            m_form.CheckRadioButton(IDC_RADIO_TRIGGER_OFF, IDC_RADIO_TRIGGER_NORMAL,
                                    IDC_RADIO_TRIGGER_NORMAL);
            break;
        case TriggerMode::Off:
            m_form.CheckRadioButton(IDC_RADIO_TRIGGER_OFF, IDC_RADIO_TRIGGER_NORMAL,
                                    IDC_RADIO_TRIGGER_OFF);
            break;
    }

    // Any other value is kept as it is (on) and leaves both radio buttons alone.
    m_model.m_singleShot = singleShot != 0 ? SingleShot::On : SingleShot::Off;
    if (singleShot == 0) {
        m_form.CheckRadioButton(IDC_RADIO_SINGLESHOT_OFF, IDC_RADIO_SINGLESHOT_ON,
                                IDC_RADIO_SINGLESHOT_OFF);
    } else if (singleShot == 1) {
        m_form.CheckRadioButton(IDC_RADIO_SINGLESHOT_OFF, IDC_RADIO_SINGLESHOT_ON,
                                IDC_RADIO_SINGLESHOT_ON);
    }

    m_model.m_triggerSource = TriggerSourceFromCode(source);
    m_form.CheckRadioButton(IDC_RADIO_SOURCE_CH1, IDC_RADIO_SOURCE_CH2,
                            m_model.m_triggerSource == TriggerSource::Ch2 ? IDC_RADIO_SOURCE_CH2
                                                                          : IDC_RADIO_SOURCE_CH1);

    m_model.m_triggerSlope = SlopeFromCode(slope);
    m_form.CheckRadioButton(
        IDC_RADIO_SLOPE_RISE, IDC_RADIO_SLOPE_FALL,
        m_model.m_triggerSlope == Slope::Fall ? IDC_RADIO_SLOPE_FALL : IDC_RADIO_SLOPE_RISE);

    m_model.m_triggerDelayMs = delayMs;
    m_form.m_editTriggerDelay->setText(QString::asprintf("%i", m_model.m_triggerDelayMs));

    m_model.m_triggerLevel = level;
    m_form.m_editTriggerLevel->setText(QString::asprintf("%i", m_model.m_triggerLevel));
}
