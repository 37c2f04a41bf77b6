// Saving and loading the view's settings as ".ocf" files.
#include <unistd.h>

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

// One trace's record of a loaded file: its controls, channel change, scale and position.
void LoadTraceRecord(COscilloscopeView& view, std::uint32_t t, const OcfTraceRecord& r) {
    CScopeModel& model = view.Model();
    COscilloscopeDisp& disp = view.Disp();
    model.SelectChannel(t, r.channel);
    model.ApplyFileRange(t, r.range, r.invert);

    if (r.enabled != 0 && !model.m_traceOn[t]) {
        model.SetTraceOn(t, true);
        disp.m_traceCount += 1;
        model.SetChannelListEnabled(t, true);
    } else if (r.enabled == 0 && model.m_traceOn[t]) {
        model.SetTraceOn(t, false);
        if (disp.m_traceCount != 0) {
            disp.m_traceCount -= 1;
        }
        model.SetChannelListEnabled(t, false);
    }

    view.ApplyChannel(t, r.channel);
    view.ChannelChange().Do([&view, t, r] {
        CScopeModel& model = view.Model();
        view.ClearHistories();
        model.ApplyFileScale(t, r.scale, r.baseline);

        // Keeps group 5 for a trace that is on; the file's group is not used. For a trace that
        // is off this asks for channel 0, which the link refuses.
        model.m_sampling[t].filter = r.filter;
        vq::link::LinkSetChannelSampling(model.m_channel[t], model.m_sampling[t].filter,
                                         model.m_sampling[t].group);
    });
}

}  // namespace

void COscilloscopeView::OnFileSave() {
    vq::platform::FileDialogRequest request;
    request.save = true;
    request.filter = kFileFilter;
    request.defaultSuffix = kDefaultSuffix;
    std::vector<std::uint32_t> channels;
    for (std::uint32_t t = 0; t < 2; ++t) {
        if (m_model.m_traceOn[t] && m_model.m_channel[t] != 0) {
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
    header.timeBase = static_cast<std::uint32_t>(m_model.m_timeBaseSlider.pos);
    header.minFreq = m_model.MinFreq();
    header.triggerMode = static_cast<std::uint32_t>(ToCode(m_model.m_triggerMode));
    header.triggerSource = static_cast<std::uint32_t>(ToCode(m_model.m_triggerSource));
    header.triggerSlope = static_cast<std::uint32_t>(ToCode(m_model.m_triggerSlope));
    header.triggerLevel = m_model.m_triggerLevel;
    header.triggerDelayMs = m_model.m_triggerDelayMs;
    header.singleShot = ToCode(m_model.m_singleShot);

    OcfTraceRecord records[2];
    for (std::uint32_t t = 0; t < 2; ++t) {
        OcfTraceRecord& r = records[t];
        const int selected = m_model.m_channelSelected[t];
        r.channel = selected < 0 ? kNoSelection : m_model.m_channelList[selected];
        r.enabled = m_model.m_traceOn[t] ? 1 : 0;
        r.scale = static_cast<std::uint32_t>(m_model.m_scaleSlider[t].pos);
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

    m_model.ApplyTriggerSettings(h.triggerMode, h.triggerSource, h.triggerSlope, h.triggerLevel,
                                 h.triggerDelayMs, h.singleShot);

    m_model.ApplyFileChannelDelay(h.channelDelayMs);

    m_model.SetMode(ModeFromCode(h.mode));
    m_disp.ResetPoints();
    Tell(m_model.ApplyFileTimeBase(h.timeBase, h.minFreq));

    // Trace by trace, each once the previous trace's channel change is done.
    for (std::uint32_t t = 0; t < contents.traceCount; ++t) {
        m_channelChange.Do([this, t, r = contents.traces[t]] { LoadTraceRecord(*this, t, r); });
    }
}
