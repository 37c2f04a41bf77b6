/*
 * Turns a SpikeGLX pair of .meta and .bin files into a CBinaryRecording. OpenSpikeGlx derives both
 * paths from either one; ParseSpikeGlxMeta splits the text into a key map and checks the rate, the
 * channel count and the counts per kind before AddChannels works out each channel's microvolts per
 * step. That order matters, since AddChannels indexes the counts and relies on their sum being the
 * number of saved channels. A failure at any stage ends the open with a null result.
 */
#include "sim/replay/spikeglx.h"

#include <cmath>
#include <filesystem>
#include <map>

#include "sim/replay/binary_recording.h"

namespace vq::sim::replay {

namespace {

constexpr std::size_t kMaxMetaBytes = 4u << 20;
constexpr std::uint32_t kMaxChannels = 4096;
constexpr double kNeuropixels2Gain = 80.0;

// An absent key leaves *out untouched, so a caller can preset a default. The whole value has to be
// a number: for "12ab" stod uses 2 of 4 characters and the result is false.
bool Number(const std::map<std::string, std::string>& keys, const std::string& key, double* out) {
    const auto it = keys.find(key);
    if (it == keys.end()) {
        return false;
    }
    try {
        std::size_t used = 0;
        *out = std::stod(it->second, &used);
        return used == it->second.size() && std::isfinite(*out);
    } catch (...) {
        return false;
    }
}

// Exactly `count` comma-separated numbers, or nothing.
std::vector<double> Numbers(const std::string& text, std::size_t count) {
    std::vector<double> out;
    std::size_t pos = 0;
    while (pos <= text.size() && out.size() < count) {
        // The last item has no comma after it and ends at the end of the text.
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        try {
            std::size_t used = 0;
            out.push_back(std::stod(item, &used));
            if (used != item.size() || !std::isfinite(out.back())) {
                return {};
            }
        } catch (...) {
            return {};
        }
        pos = comma + 1;
    }
    // After the last item pos is size + 1, so a smaller pos means text is left over. With count 2,
    // "1,2" ends at pos 4 > 3 and passes; "1,2,3" stops at pos 4 <= 5 and is refused, as is
    // "1,2,".
    if (out.size() != count || pos <= text.size()) {
        return {};
    }
    return out;
}

// The parenthesised entries of a table such as ~imroTbl or ~snsChanMap.
std::vector<std::string> Entries(const std::string& table) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = table.find('(', pos)) != std::string::npos) {
        const std::size_t end = table.find(')', pos);
        // An entry that is never closed is dropped, and those before it are kept.
        if (end == std::string::npos) {
            break;
        }
        out.push_back(table.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return out;
}

// Lets Numbers split table entries too. Two separators in a row leave an item without digits,
// which makes Numbers refuse the whole entry.
std::string SpaceToComma(std::string s) {
    for (char& c : s) {
        if (c == ' ' || c == ':' || c == ';') {
            c = ',';
        }
    }
    return s;
}

// The channels of a stream, in saved order, with their gains: probe AP/LF channels from
// ~imroTbl, the sync word analog; NI MN channels electrodes, MA/XA/DW analog.
bool AddChannels(const std::map<std::string, std::string>& keys, bool imec,
                 const std::vector<double>& counts, const std::vector<std::string>& names,
                 double uvPerStep, SpikeGlxMeta* out, std::string* error) {
    SpikeGlxMeta& meta = *out;
    std::vector<std::string> imro;
    if (const auto it = keys.find("~imroTbl"); it != keys.end()) {
        imro = Entries(it->second);
    }
    if (!imro.empty()) {
        // With the header gone, imro[k] is the entry for probe channel k.
        imro.erase(imro.begin());  // the table's header (probe type, channel count)
    }
    double mnGain = 1.0;
    double maGain = 1.0;
    Number(keys, "niMNGain", &mnGain);
    Number(keys, "niMAGain", &maGain);
    // Whole and non-negative, as the caller has checked, with a sum of at most kMaxChannels, so
    // the casts lose nothing.
    const auto ap = static_cast<std::uint32_t>(counts[0]);
    const auto lf = static_cast<std::uint32_t>(counts[1]);
    for (std::uint32_t c = 0; c < meta.savedChannels; ++c) {
        RecordingChannel ch;
        ch.name = c < names.size() ? names[c] : "ch" + std::to_string(c);
        double gain = 1.0;
        if (imec) {
            if (c < ap + lf) {
                // Probe channel k's gains: entries "chan bank ref apGain lfGain ...", or none
                // on probes with a fixed gain.
                const std::uint32_t k = c < ap ? c : c - ap;
                gain = kNeuropixels2Gain;
                if (k < imro.size()) {
                    // Probes with per-channel gains have 6 fields per entry.
                    const std::vector<double> f = Numbers(SpaceToComma(imro[k]), 6);
                    if (f.size() == 6) {
                        // For "0 0 0 500 250 1" an AP channel gets 500 and an LF channel 250. An
                        // entry that does not parse to exactly 6 numbers keeps the fixed gain.
                        gain = f[c < ap ? 3 : 4];
                    }
                }
            } else {
                ch.kind = ChannelKind::Analog;  // the sync word
            }
        } else {
            const auto mn = static_cast<std::uint32_t>(counts[0]);
            const auto ma = static_cast<std::uint32_t>(counts[1]);
            if (c < mn) {
                gain = mnGain;
            } else {
                ch.kind = ChannelKind::Analog;
                gain = c < mn + ma ? maGain : 1.0;
            }
        }
        // Written as a negation so that NaN fails too; zero would make the division below
        // infinite.
        if (!(gain > 0) || !std::isfinite(gain)) {
            *error = "the .meta gives channel " + ch.name + " no valid gain";
            return false;
        }
        // With a step of 0.6 V / 512 = 1171.875 uV, gain 500 gives 2.34375 uV per bit and gain 80
        // about 14.65.
        ch.uvPerBit = uvPerStep / gain;
        meta.channels.push_back(ch);
    }
    return true;
}

}  // namespace

std::optional<SpikeGlxMeta> ParseSpikeGlxMeta(const std::vector<std::uint8_t>& text,
                                              std::string* error) {
    std::map<std::string, std::string> keys;
    std::string line;
    // Runs one past the end and supplies a newline there, so a last line without one is still
    // stored. In a CRLF pair the second character only ends an empty line, which has no '='.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? static_cast<char>(text[i]) : '\n';
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            // Splits at the first '=', so the value may contain more of them; a repeated key keeps
            // its last value.
            keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
        line.clear();
    }
    SpikeGlxMeta meta;
    double value = 0.0;
    // A usable imSampRate marks a probe stream, and this choice selects the keys and defaults used
    // from here on.
    const bool imec = Number(keys, "imSampRate", &meta.rate);
    if (!imec && !Number(keys, "niSampRate", &meta.rate)) {
        *error = "the .meta has neither imSampRate nor niSampRate";
        return std::nullopt;
    }
    if (!RateInBounds(meta.rate)) {
        *error = RateOutOfBounds(meta.rate);
        return std::nullopt;
    }
    // The upper limit and the whole-number test come before the cast, and the lower one keeps the
    // frame size in OpenSpikeGlx above zero.
    if (!Number(keys, "nSavedChans", &value) || value < 1 || value > kMaxChannels ||
        value != std::floor(value)) {
        *error = "the .meta has no valid nSavedChans";
        return std::nullopt;
    }
    meta.savedChannels = static_cast<std::uint32_t>(value);
    if (Number(keys, "fileSizeBytes", &value)) {
        // A size no file can have (negative, fractional or past 2^63) is a broken header.
        if (!(value >= 0) || value >= 9223372036854775808.0 || value != std::floor(value)) {
            *error = "the .meta's fileSizeBytes is not a valid size";
            return std::nullopt;
        }
        meta.fileSizeBytes = static_cast<std::uint64_t>(value);
    }
    // Counts of the channel kinds, in saved order.
    const std::vector<double> counts =
        Numbers(keys[imec ? "snsApLfSy" : "snsMnMaXaDw"], imec ? 3 : 4);
    double sum = 0;
    for (double c : counts) {
        if (c < 0 || c != std::floor(c)) {
            // No channel count equals -1, so a bad entry fails the comparison below.
            sum = -1;
            break;
        }
        sum += c;
    }
    // For example, 384,384,1 needs nSavedChans to be 769. An empty list means the number of counts
    // was wrong.
    if (counts.empty() || sum != meta.savedChannels) {
        *error = std::string("the .meta's ") + (imec ? "snsApLfSy" : "snsMnMaXaDw") +
                 " does not add up to nSavedChans";
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const std::string& e : Entries(keys["~snsChanMap"])) {
        // "AP0;0:0" gives "AP0"; an entry without a semicolon is used whole. Channels beyond the
        // list are named by AddChannels.
        names.push_back(e.substr(0, e.find(';')));
    }
    if (!names.empty()) {
        names.erase(names.begin());  // the header entry: the counts again
    }
    double range = 0.0;
    double maxInt = 0.0;
    if (imec) {
        if (!Number(keys, "imAiRangeMax", &range)) {
            // Assigned after the failed lookup, so a malformed value gets the default as well as
            // an absent one.
            range = 0.6;
        }
        if (!Number(keys, "imMaxInt", &maxInt)) {
            maxInt = 512;
        }
    } else {
        if (!Number(keys, "niAiRangeMax", &range)) {
            range = 5.0;
        }
        if (!Number(keys, "niMaxInt", &maxInt)) {
            maxInt = 32768;
        }
    }
    if (!(range > 0) || !(maxInt >= 1)) {
        *error = "the .meta's range or maximum integer is not valid";
        return std::nullopt;
    }
    // Volts to microvolts, before any gain: the NI defaults give 5 / 32768 * 1e6, about 152.6 uV.
    const double uvPerStep = range / maxInt * 1e6;
    if (!AddChannels(keys, imec, counts, names, uvPerStep, &meta, error)) {
        return std::nullopt;
    }
    return meta;
}

std::unique_ptr<CRecording> OpenSpikeGlx(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    fs::path bin(path);
    fs::path metaPath(path);
    // Only the last extension changes, so "run.ap.meta" pairs with "run.ap.bin".
    if (bin.extension() == ".meta") {
        bin.replace_extension(".bin");
    } else {
        metaPath.replace_extension(".meta");
    }
    std::vector<std::uint8_t> text;
    if (!ReadSmallFile(metaPath.string(), kMaxMetaBytes, &text, error)) {
        return nullptr;
    }
    std::optional<SpikeGlxMeta> meta = ParseSpikeGlxMeta(text, error);
    if (!meta) {
        *error = metaPath.string() + ": " + *error;
        return nullptr;
    }
    const std::int64_t size = FileSize(bin.string(), error);
    if (size < 0) {
        return nullptr;
    }
    // Two bytes per channel: 769 channels make a frame of 1538 bytes.
    const std::uint64_t frameBytes = 2ull * meta->savedChannels;
    // Only a larger file is refused here; a shorter one goes on to CBinaryRecording::Open with the
    // frame count of the .meta.
    if (meta->fileSizeBytes != 0 && static_cast<std::uint64_t>(size) > meta->fileSizeBytes) {
        *error = bin.string() + " holds " + std::to_string(size) + " bytes, more than the " +
                 std::to_string(meta->fileSizeBytes) + " of its .meta";
        return nullptr;
    }
    // Keeps the division below exact, so no part of a frame is silently dropped from the count.
    if (meta->fileSizeBytes % frameBytes != 0) {
        *error = metaPath.string() + ": fileSizeBytes is not a whole number of frames";
        return nullptr;
    }
    BinaryPart part{bin.string(), 0, meta->savedChannels, SampleType::Int16Le};
    return CBinaryRecording::Open(bin.string(), "SpikeGLX", meta->rate, {part},
                                  std::move(meta->channels), meta->fileSizeBytes / frameBytes,
                                  error);
}

}  // namespace vq::sim::replay
