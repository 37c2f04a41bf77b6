/*
 * Opens one stream of a recording by reading its JSON description first and handing the sample
 * file to CBinaryRecording. OpenOeBinary turns the given path into a recording folder and a stream
 * name, loads structure.oebin, and lets ParseOebin check it and pick the stream. The chosen folder
 * name, rate and channel list then decide which continuous.dat is opened and how its samples are
 * scaled. When a step fails, the result is empty and *error holds the reason.
 */
#include "sim/replay/oe_binary.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>

#include "sim/replay/binary_recording.h"

namespace vq::sim::replay {

namespace {

constexpr std::size_t kMaxOebinBytes = 16u << 20;
constexpr std::size_t kMaxChannels = 4096;

// The unit of a channel's bit_volts: "uV" unless the file says otherwise.
double MicrovoltsPerUnit(const QString& unit) {
    // Volts match in either case, while "mV" must match exactly. Anything else, including a
    // missing unit, counts as microvolts.
    if (unit.compare("V", Qt::CaseInsensitive) == 0) {
        return 1e6;
    }
    if (unit == "mV") {
        return 1e3;
    }
    return 1.0;
}

// The unit can decide as well as the name: a channel called CH1 with unit "mV" is Analog, because
// its factor is 1000 and not 1.
ChannelKind KindOf(const QString& name, const QString& unit) {
    if (name.startsWith("ADC") || name.startsWith("AUX") || name.startsWith("AI") ||
        MicrovoltsPerUnit(unit) != 1.0) {
        return ChannelKind::Analog;
    }
    return ChannelKind::Electrode;
}

// Lets "probe/" and "probe" compare equal when a stream is looked up by folder.
std::string Trimmed(QString folder) {
    while (folder.endsWith('/')) {
        folder.chop(1);
    }
    return folder.toStdString();
}

}  // namespace

std::optional<OebinStream> ParseOebin(const std::vector<std::uint8_t>& text,
                                      const std::string& stream, std::string* error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size())),
        &parseError);
    // A failed parse leaves a null document, so this one test catches broken JSON as well as valid
    // JSON whose top level is an array.
    if (!doc.isObject()) {
        *error =
            "structure.oebin is not valid JSON (" + parseError.errorString().toStdString() + ")";
        return std::nullopt;
    }
    const QJsonArray streams = doc.object().value("continuous").toArray();
    if (streams.isEmpty()) {
        *error = "structure.oebin lists no continuous stream";
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto& value : streams) {
        const QJsonObject s = value.toObject();
        const std::string folder = Trimmed(s.value("folder_name").toString());
        // Gathered before the filter, so that the message after the loop can list every stream.
        names.push_back(folder);
        // An empty request lets the first stream through. Otherwise folder_name or stream_name may
        // match, and the first match is returned at once, so later duplicates are not looked at.
        if (!stream.empty() && folder != stream &&
            s.value("stream_name").toString().toStdString() != stream) {
            continue;
        }
        OebinStream out;
        out.folder = folder;
        out.rate = s.value("sample_rate").toDouble();
        if (folder.empty() || folder.find("..") != std::string::npos) {
            *error = "structure.oebin: stream without a usable folder_name";
            return std::nullopt;
        }
        if (!RateInBounds(out.rate)) {
            *error = "structure.oebin: stream " + folder + " has no valid sample_rate" +
                     (out.rate != 0.0 ? " (" + RateOutOfBounds(out.rate) + ")" : "");
            return std::nullopt;
        }
        const QJsonArray channels = s.value("channels").toArray();
        const QJsonValue declared = s.value("num_channels");
        if (channels.isEmpty() || channels.size() > static_cast<qsizetype>(kMaxChannels)) {
            *error = "structure.oebin: stream " + folder + " has no channel list";
            return std::nullopt;
        }
        // num_channels may be absent, but when present it must agree with the list. A value that
        // is not an integer becomes -1, which no size equals.
        if (!declared.isUndefined() && declared.toInt(-1) != channels.size()) {
            *error = "structure.oebin: stream " + folder + " declares " +
                     std::to_string(declared.toInt(-1)) + " channels but lists " +
                     std::to_string(channels.size());
            return std::nullopt;
        }
        for (const auto& cv : channels) {
            const QJsonObject c = cv.toObject();
            RecordingChannel ch;
            const QString name = c.value("channel_name").toString();
            const QString unit = c.value("units").toString();
            ch.name = name.toStdString();
            ch.kind = KindOf(name, unit);
            // Ends up as microvolts per step: 0.0005 with unit "V" gives 500. A missing bit_volts
            // reads as 0 and is refused by the next test.
            ch.uvPerBit = c.value("bit_volts").toDouble() * MicrovoltsPerUnit(unit);
            if (!(ch.uvPerBit > 0) || !std::isfinite(ch.uvPerBit)) {
                *error = "structure.oebin: channel " + ch.name + " has no valid bit_volts";
                return std::nullopt;
            }
            out.channels.push_back(std::move(ch));
        }
        return out;
    }
    std::string list;
    for (const std::string& n : names) {
        list += (list.empty() ? "" : ", ") + n;
    }
    *error = "no continuous stream named " + stream + " (streams: " + list + ")";
    return std::nullopt;
}

std::unique_ptr<CRecording> OpenOeBinary(const std::string& path, const std::string& stream,
                                         std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder(path);
    std::string chosen = stream;
    if (fs::is_directory(folder, ec)) {
        // folder as given
    } else if (folder.filename() == "structure.oebin") {
        folder = folder.parent_path();
    } else {
        // continuous/<stream>/continuous.dat: that stream of the recording two levels up.
        if (chosen.empty()) {
            // For rec/continuous/A/continuous.dat the stream becomes A and the folder rec. A
            // stream named by the caller wins over the one in the path.
            chosen = folder.parent_path().filename().string();
        }
        folder = folder.parent_path().parent_path().parent_path();
    }
    std::vector<std::uint8_t> text;
    const std::string oebin = (folder / "structure.oebin").string();
    if (!ReadSmallFile(oebin, kMaxOebinBytes, &text, error)) {
        return nullptr;
    }
    std::optional<OebinStream> s = ParseOebin(text, chosen, error);
    if (!s) {
        return nullptr;
    }
    BinaryPart part;
    part.path = (folder / "continuous" / s->folder / "continuous.dat").string();
    part.channels = static_cast<std::uint32_t>(s->channels.size());
    return CBinaryRecording::Open(oebin, "Open Ephys binary", s->rate, {part},
                                  std::move(s->channels), 0, error);
}

}  // namespace vq::sim::replay
