/*
 * Checks and decodes the stream's multi-frame messages and heartbeats, writes the matching
 * headers, and keeps a rate-limited log of what was dropped. ParseStreamMessage limits the frame
 * sizes, parses the JSON header and passes it by its "type" to ParseData, ParseEvent or
 * ParseSpike, which fill their part of the StreamMessage. A refusal comes back as a ParseOutcome
 * with a reason and a detail, which CDropLog::Drop can count and print. The Format functions use
 * the same field names as the parsers, so the two sides must change together.
 */
#include "bridge/zmq_format.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "bridge/json_reader.h"

namespace vq::bridge {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the payload is little-endian float32, copied as it is");

// Sets only the reason and detail; `ok` keeps its default, which has to be false for callers that
// test it.
ParseOutcome Rejected(Reject reason, std::string detail) {
    ParseOutcome o;
    o.reason = reason;
    o.detail = std::move(detail);
    return o;
}

// An integer-valued JSON number within [lo, hi].
bool IntegerField(const CJsonValue& object, std::string_view key, double lo, double hi,
                  std::int64_t* out) {
    const CJsonValue* v = object.Find(key);
    if (v == nullptr || !v->IsNumber()) {
        return false;
    }
    // The range test is written so that NaN would fail it, and it comes before the cast, which is
    // undefined for a double that does not fit. floor then refuses fractions: 3.0 passes, 3.5 does
    // not. On failure `*out` is untouched, which lets callers use this for optional fields with a
    // default.
    const double d = v->Number();
    if (!(d >= lo && d <= hi) || std::floor(d) != d) {
        return false;
    }
    *out = static_cast<std::int64_t>(d);
    return true;
}

// The limit counts decoded bytes. As with IntegerField, `*out` is left alone on failure.
bool StringField(const CJsonValue& object, std::string_view key, std::string* out) {
    const CJsonValue* v = object.Find(key);
    if (v == nullptr || !v->IsString() || v->String().size() > kMaxStreamName) {
        return false;
    }
    *out = v->String();
    return true;
}

// Builds the detail of a refusal. A value is quoted only when it is a number, so no text from the
// message gets in here. 17 significant digits show a double exactly enough to tell it from its
// neighbours.
std::string Describe(std::string_view key, const CJsonValue* v) {
    if (v == nullptr) {
        return std::string(key) + " missing";
    }
    if (v->IsNumber()) {
        char text[64];
        std::snprintf(text, sizeof text, " = %.17g", v->Number());
        return std::string(key) + text;
    }
    return std::string(key) + " is not a number";
}

// Needs exactly three frames: envelope, header, samples. `*out` is filled along the way, so its
// contents count only when the outcome is ok.
ParseOutcome ParseData(const CJsonValue& header, const Frame* frames, std::size_t count,
                       StreamMessage* out) {
    if (count < 3) {
        return Rejected(Reject::MissingFrames, "a data block without its sample frame");
    }
    if (count > 3) {
        return Rejected(Reject::ExtraFrames, std::to_string(count) + " frames");
    }
    const CJsonValue* content = header.Find("content");
    if (content == nullptr || !content->IsObject()) {
        return Rejected(Reject::Fields, "no \"content\" object");
    }
    DataBlock& d = out->data;
    d.stream.clear();
    // The stream name may be absent, which leaves it empty, but one that is present and unusable
    // refuses the block.
    if (content->Find("stream") != nullptr && !StringField(*content, "stream", &d.stream)) {
        return Rejected(Reject::Fields, "\"stream\" is not a short string");
    }
    // The sizes first: nothing is allocated for a block that claims too much.
    std::int64_t dataSize = 0;
    const CJsonValue* ds = header.Find("data_size");
    if (ds == nullptr || !ds->IsNumber()) {
        return Rejected(Reject::Fields, "data_size missing or not a number");
    }
    // The type was checked just above, so a failure here means a bad value: over the limit is
    // TooLarge, while a negative or fractional size is Fields.
    if (!IntegerField(header, "data_size", 0, static_cast<double>(kMaxDataBytes), &dataSize)) {
        return Rejected(
            ds->Number() > static_cast<double>(kMaxDataBytes) ? Reject::TooLarge : Reject::Fields,
            Describe("data_size", ds));
    }
    std::int64_t numSamples = 0;
    const CJsonValue* ns = content->Find("num_samples");
    if (ns == nullptr || !ns->IsNumber()) {
        return Rejected(Reject::Fields, "num_samples missing or not a number");
    }
    if (!IntegerField(*content, "num_samples", 1, kMaxBlockSamples, &numSamples)) {
        return Rejected(ns->Number() > kMaxBlockSamples ? Reject::TooLarge : Reject::Fields,
                        Describe("num_samples", ns));
    }
    // Three sizes must agree, at 4 bytes per float32: 1024 samples need data_size 4096 and a frame
    // of 4096 bytes. The copy below relies on it, since it takes the frame's size and writes into
    // room for numSamples floats.
    if (dataSize != 4 * numSamples || frames[2].size != static_cast<std::size_t>(dataSize)) {
        return Rejected(Reject::SizeMismatch, "num_samples " + std::to_string(numSamples) +
                                                  ", data_size " + std::to_string(dataSize) +
                                                  ", payload " + std::to_string(frames[2].size) +
                                                  " bytes");
    }
    std::int64_t channel = 0;
    if (!IntegerField(*content, "channel_num", 0, kMaxChannelNum, &channel)) {
        return Rejected(Reject::Channel, Describe("channel_num", content->Find("channel_num")));
    }
    std::int64_t sampleNum = 0;
    if (!IntegerField(*content, "sample_num", 0, static_cast<double>(kMaxSampleNum), &sampleNum)) {
        return Rejected(Reject::SampleNum, Describe("sample_num", content->Find("sample_num")));
    }
    // The comparisons are negated so that a NaN, for which each comparison is false, would be
    // refused too.
    const CJsonValue* rate = content->Find("sample_rate");
    if (rate == nullptr || !rate->IsNumber() || !(rate->Number() >= kMinSampleRate) ||
        !(rate->Number() <= kMaxSampleRate)) {
        return Rejected(Reject::Rate, Describe("sample_rate", rate));
    }
    d.channelNum = static_cast<std::uint32_t>(channel);
    d.numSamples = static_cast<std::uint32_t>(numSamples);
    d.sampleNum = sampleNum;
    d.sampleRate = rate->Number();
    d.samples.resize(d.numSamples);
    // Copied rather than read through a float pointer, because a frame's data need not be aligned
    // for float.
    std::memcpy(d.samples.data(), frames[2].data, frames[2].size);
    // One NaN or infinity refuses the whole block; the detail names the first such sample.
    for (std::uint32_t i = 0; i < d.numSamples; ++i) {
        if (!std::isfinite(d.samples[i])) {
            return Rejected(Reject::NotFinite, "sample " + std::to_string(i) + " of channel " +
                                                   std::to_string(channel) + " is not finite");
        }
    }
    out->type = MessageType::Data;
    // The reason is only a filler when `ok` is true.
    return ParseOutcome{true, Reject::Json, {}};
}

// Events and spikes: an optional payload frame of data_size bytes.
ParseOutcome PayloadFrame(const CJsonValue& header, const Frame* frames, std::size_t count,
                          std::size_t* payloadBytes) {
    if (count > 3) {
        return Rejected(Reject::ExtraFrames, std::to_string(count) + " frames");
    }
    std::int64_t dataSize = 0;
    const CJsonValue* ds = header.Find("data_size");
    // data_size may be left out and then counts as 0, so a payload frame with bytes in it fails
    // the size comparison below.
    if (ds != nullptr &&
        !IntegerField(header, "data_size", 0, static_cast<double>(kMaxDataBytes), &dataSize)) {
        return Rejected(ds->IsNumber() && ds->Number() > static_cast<double>(kMaxDataBytes)
                            ? Reject::TooLarge
                            : Reject::Fields,
                        Describe("data_size", ds));
    }
    // A missing third frame and an empty one are treated alike, as 0 bytes.
    const std::size_t present = count == 3 ? frames[2].size : 0;
    // Tested before the sizes are compared, so that an absent frame is reported as missing and not
    // as a mismatch.
    if (dataSize > 0 && count < 3) {
        return Rejected(Reject::MissingFrames, "a payload announced but no payload frame");
    }
    if (static_cast<std::size_t>(dataSize) != present) {
        return Rejected(Reject::SizeMismatch, "data_size " + std::to_string(dataSize) +
                                                  ", payload " + std::to_string(present) +
                                                  " bytes");
    }
    *payloadBytes = present;
    return ParseOutcome{true, Reject::Json, {}};
}

// The payload is checked first; then type and sample_num are required, while stream and
// source_node are optional.
ParseOutcome ParseEvent(const CJsonValue& header, const Frame* frames, std::size_t count,
                        StreamMessage* out) {
    std::size_t payload = 0;
    ParseOutcome o = PayloadFrame(header, frames, count, &payload);
    if (!o.ok) {
        return o;
    }
    const CJsonValue* content = header.Find("content");
    if (content == nullptr || !content->IsObject()) {
        return Rejected(Reject::Fields, "no \"content\" object");
    }
    EventInfo& e = out->event;
    // Clears what an earlier message may have left in a reused StreamMessage, so that optional
    // fields do not carry over.
    e = EventInfo();
    std::int64_t type = 0;
    if (!IntegerField(*content, "type", 0, 255, &type)) {
        return Rejected(Reject::Fields, Describe("event type", content->Find("type")));
    }
    if (!IntegerField(*content, "sample_num", 0, static_cast<double>(kMaxSampleNum),
                      &e.sampleNum)) {
        return Rejected(Reject::SampleNum, Describe("sample_num", content->Find("sample_num")));
    }
    if (content->Find("stream") != nullptr && !StringField(*content, "stream", &e.stream)) {
        return Rejected(Reject::Fields, "\"stream\" is not a short string");
    }
    // The result is ignored on purpose: without a usable value sourceNode keeps its default. The
    // bounds lie within 2^53, where a double holds each integer exactly.
    IntegerField(*content, "source_node", -1e15, 1e15, &e.sourceNode);
    e.eventType = static_cast<int>(type);
    // A TTL payload is the line in byte 0, the state in byte 1 and the word from byte 2 on. A
    // shorter one is not an error; the event is accepted with hasTtl at its default.
    // kTtlPayloadBytes must cover 2 + sizeof e.word for these reads to stay inside the frame.
    if (e.eventType == kEventTypeTtl && payload >= kTtlPayloadBytes) {
        const auto* b = static_cast<const std::uint8_t*>(frames[2].data);
        e.hasTtl = true;
        e.line = b[0];
        e.state = b[1];
        // The word starts at offset 2 and may be unaligned, hence memcpy.
        std::memcpy(&e.word, b + 2, sizeof e.word);
    }
    out->type = MessageType::Event;
    return ParseOutcome{true, Reject::Json, {}};
}

// Only sample_num is required. The other fields keep their defaults when missing or unusable, and
// of the waveform only its dimensions are kept, not the samples.
ParseOutcome ParseSpike(const CJsonValue& header, const Frame* frames, std::size_t count,
                        StreamMessage* out) {
    std::size_t payload = 0;
    ParseOutcome o = PayloadFrame(header, frames, count, &payload);
    if (!o.ok) {
        return o;
    }
    // Clients read the fields under "spike"; "content" is taken when that is absent.
    const CJsonValue* content = header.Find("spike");
    if (content == nullptr) {
        // Only an absent "spike" leads here; one that is present but not an object is refused
        // below.
        content = header.Find("content");
    }
    if (content == nullptr || !content->IsObject()) {
        return Rejected(Reject::Fields, "no \"spike\" object");
    }
    SpikeInfo& s = out->spike;
    s = SpikeInfo();
    if (!IntegerField(*content, "sample_num", 0, static_cast<double>(kMaxSampleNum),
                      &s.sampleNum)) {
        return Rejected(Reject::SampleNum, Describe("sample_num", content->Find("sample_num")));
    }
    // Start at 0 because the results of the two reads below are ignored; a missing count then
    // means no waveform.
    std::int64_t channels = 0;
    std::int64_t samples = 0;
    IntegerField(*content, "num_channels", 0, kMaxChannelNum + 1, &channels);
    IntegerField(*content, "num_samples", 0, kMaxBlockSamples, &samples);
    // Float32 samples for each channel must fit the payload: 4 channels of 40 samples need 4 * 40
    // * 4 = 640 bytes. A longer payload is accepted. The product is taken in 64 bits so that it
    // does not wrap at 32.
    if (static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(samples) * 4 > payload) {
        return Rejected(Reject::SizeMismatch, "a waveform longer than its payload");
    }
    s.numChannels = static_cast<std::uint32_t>(channels);
    s.numSamples = static_cast<std::uint32_t>(samples);
    IntegerField(*content, "sorted_id", -1e15, 1e15, &s.sortedId);
    StringField(*content, "stream", &s.stream);
    const CJsonValue* electrode = content->Find("electrode");
    // Clients may name the electrode by a string or a number; the number 7 becomes "7". Other
    // kinds, and strings that are too long, leave it at its default.
    if (electrode != nullptr && electrode->IsString() &&
        electrode->String().size() <= kMaxStreamName) {
        s.electrode = electrode->String();
    } else if (electrode != nullptr && electrode->IsNumber()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", electrode->Number());
        s.electrode = text;
    }
    out->type = MessageType::Spike;
    return ParseOutcome{true, Reject::Json, {}};
}

}  // namespace

// Short fixed texts for the log. There is no default case, so a compiler that checks enum switches
// can point out a newly added reason.
const char* RejectName(Reject r) {
    switch (r) {
        case Reject::MissingFrames:
            return "frames missing";
        case Reject::ExtraFrames:
            return "too many frames";
        case Reject::Envelope:
            return "bad envelope";
        case Reject::HeaderTooLarge:
            return "header too large";
        case Reject::Json:
            return "malformed JSON";
        case Reject::UnknownType:
            return "unknown type";
        case Reject::Fields:
            return "bad fields";
        case Reject::TooLarge:
            return "too large";
        case Reject::SizeMismatch:
            return "sizes disagree";
        case Reject::NotFinite:
            return "NaN or infinite sample";
        case Reject::Rate:
            return "absurd sample rate";
        case Reject::Channel:
            return "absurd channel number";
        case Reject::SampleNum:
            return "bad sample number";
        // Not a reason itself, so it shares the "?" given to values outside the enum.
        case Reject::Count:
            break;
    }
    return "?";
}

// Frame 0 is the envelope, frame 1 the JSON header and frame 2, if present, the payload. The sizes
// of the first two are limited before the header is parsed, so an oversized one costs no parsing.
ParseOutcome ParseStreamMessage(const Frame* frames, std::size_t count, StreamMessage* out) {
    if (count < 2) {
        return Rejected(Reject::MissingFrames, std::to_string(count) + " frame(s), no header");
    }
    if (frames[0].size > kMaxEnvelopeBytes) {
        return Rejected(Reject::Envelope, std::to_string(frames[0].size) + " bytes");
    }
    if (frames[1].size > kMaxHeaderBytes) {
        return Rejected(Reject::HeaderTooLarge, std::to_string(frames[1].size) + " bytes");
    }
    CJsonValue header;
    std::string error;
    if (!ParseJson(frames[1].View(), &header, &error)) {
        return Rejected(Reject::Json, error);
    }
    if (!header.IsObject()) {
        return Rejected(Reject::Json, "the header is not an object");
    }
    // Reset first, so that a number from an earlier message is not taken for this one's. It is set
    // before the body is parsed and so stays valid when the body is then refused.
    out->hasMessageNum = false;
    if (const CJsonValue* num = header.Find("message_num"); num != nullptr) {
        std::int64_t n = 0;
        // The number is optional, but one that is present and unusable refuses the message.
        if (!IntegerField(header, "message_num", 0, static_cast<double>(kMaxSampleNum), &n)) {
            return Rejected(Reject::Fields, Describe("message_num", num));
        }
        out->hasMessageNum = true;
        out->messageNum = static_cast<std::uint64_t>(n);
    }
    const CJsonValue* type = header.Find("type");
    if (type == nullptr || !type->IsString()) {
        return Rejected(Reject::UnknownType, "no \"type\"");
    }
    if (type->String() == "data") {
        return ParseData(header, frames, count, out);
    }
    if (type->String() == "event") {
        return ParseEvent(header, frames, count, out);
    }
    if (type->String() == "spike") {
        return ParseSpike(header, frames, count, out);
    }
    return Rejected(Reject::UnknownType, "\"" + JsonEscape(type->String().substr(0, 32)) + "\"");
}

// Fields other than the three read here are ignored. On false, `out->application` may already have
// been set, because the two reads run in order.
bool ParseHeartbeat(std::string_view text, Heartbeat* out) {
    if (text.size() > kMaxHeaderBytes) {
        return false;
    }
    CJsonValue v;
    std::string error;
    // Tighter than the defaults, since a heartbeat is a small flat object. The object itself
    // counts as one of the 64 values.
    JsonLimits limits;
    limits.maxDepth = 4;
    limits.maxElements = 64;
    limits.maxString = kMaxStreamName;
    if (!ParseJson(text, &v, &error, limits) || !v.IsObject()) {
        return false;
    }
    const CJsonValue* type = v.Find("type");
    if (type == nullptr || !type->IsString() || type->String() != "heartbeat") {
        return false;
    }
    return StringField(v, "application", &out->application) && StringField(v, "uuid", &out->uuid);
}

// ParseHeartbeat undoes the escaping, but accepts names of at most kMaxStreamName bytes.
std::string FormatHeartbeat(std::string_view application, std::string_view uuid) {
    return "{\"application\": \"" + JsonEscape(application) + "\", \"uuid\": \"" +
           JsonEscape(uuid) + "\", \"type\": \"heartbeat\"}";
}

std::string FormatDataHeader(std::uint64_t messageNum, std::string_view stream,
                             std::uint32_t channelNum, std::uint32_t numSamples,
                             std::int64_t sampleNum, double sampleRate, std::int64_t timestampMs) {
    char text[512];
    // Cut before escaping, so the limit applies to the decoded name, as it does in StringField,
    // and no escape sequence is split.
    const std::string name = JsonEscape(stream.substr(0, kMaxStreamName));
    // data_size is worked out in 64 bits from numSamples, so it matches the 4 bytes per sample
    // that ParseData demands. %.17g lets the reader get back the same double; the rate must be
    // finite, since "nan" or "inf" is not JSON.
    std::snprintf(
        text, sizeof text,
        "{\"message_num\": %" PRIu64
        ", \"type\": \"data\", \"content\": {\"stream\": \"%s\", \"channel_num\": %" PRIu32
        ", \"num_samples\": %" PRIu32 ", \"sample_num\": %" PRId64
        ", \"sample_rate\": %.17g}, \"data_size\": %" PRIu64 ", \"timestamp\": %" PRId64 "}",
        messageNum, name.c_str(), channelNum, numSamples, sampleNum, sampleRate,
        std::uint64_t{numSamples} * 4, timestampMs);
    return text;
}

std::string FormatSpikeHeader(std::uint64_t messageNum, std::string_view stream,
                              std::string_view electrode, std::int64_t sampleNum,
                              std::int64_t sortedId, std::int64_t timestampMs) {
    char text[768];
    const std::string name = JsonEscape(stream.substr(0, kMaxStreamName));
    const std::string el = JsonEscape(electrode.substr(0, kMaxStreamName));
    // Announces a spike without a waveform: zero channels, zero samples and data_size 0 agree with
    // each other, so ParseSpike accepts it with no payload frame.
    std::snprintf(text, sizeof text,
                  "{\"message_num\": %" PRIu64
                  ", \"type\": \"spike\", \"spike\": {\"stream\": \"%s\", \"source_node\": 0, "
                  "\"electrode\": \"%s\", \"sample_num\": %" PRId64
                  ", \"num_channels\": 0, \"num_samples\": 0, \"sorted_id\": %" PRId64
                  ", \"threshold\": []}, \"data_size\": 0, \"timestamp\": %" PRId64 "}",
                  messageNum, name.c_str(), el.c_str(), sampleNum, sortedId, timestampMs);
    return text;
}

// Adds the raw float bytes behind what `out` already holds: 8 bytes and 3 samples make 20.
// `samples` must not point into `*out`, because the resize may move its storage.
void AppendSamples(const float* samples, std::size_t count, std::vector<std::uint8_t>* out) {
    const std::size_t at = out->size();
    out->resize(at + count * sizeof(float));
    std::memcpy(out->data() + at, samples, count * sizeof(float));
}

// Sums the counts kept by Drop, logged or not; lines from Note are not part of it.
std::uint64_t CDropLog::Total() const {
    std::uint64_t n = 0;
    for (const std::uint64_t c : m_counts) {
        n += c;
    }
    return n;
}

// Decides on one line and uses up a place for it, so call it once per line. The window starts anew
// at the first call a second or more after the last start; once kLinesPerSecond lines are used,
// further ones are only counted. Without a log file each line counts as unlogged. The steady clock
// keeps changes of the system time from stretching a window.
bool CDropLog::MayLog() {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_windowStart >= std::chrono::seconds(1)) {
        m_windowStart = now;
        m_linesInWindow = 0;
    }
    if (m_linesInWindow >= kLinesPerSecond || m_log == nullptr) {
        ++m_unlogged;
        return false;
    }
    ++m_linesInWindow;
    return true;
}

// For refused outcomes only: an accepted one carries Reject::Json as filler and would be counted
// as malformed JSON.
void CDropLog::Drop(const ParseOutcome& outcome) {
    // Counted before the rate limit, so the totals hold however few lines are printed.
    ++m_counts[static_cast<std::size_t>(outcome.reason)];
    if (!MayLog()) {
        return;
    }
    std::fprintf(m_log, "%s: dropped a message (%s: %s)", m_prefix.c_str(),
                 RejectName(outcome.reason), outcome.detail.c_str());
    // The first line that gets through reports how many were held back since the last report, and
    // the count starts again.
    if (m_unlogged > 0) {
        std::fprintf(m_log, "; %" PRIu64 " more not logged", m_unlogged);
        m_unlogged = 0;
    }
    std::fputc('\n', m_log);
    // Flushed line by line, so the log is up to date even when it goes to a buffered file.
    std::fflush(m_log);
}

// Shares the line budget and the count of unlogged lines with Drop, so a burst of drops can hold
// back notes as well.
void CDropLog::Note(const std::string& line) {
    if (!MayLog()) {
        return;
    }
    std::fprintf(m_log, "%s: %s", m_prefix.c_str(), line.c_str());
    if (m_unlogged > 0) {
        std::fprintf(m_log, "; %" PRIu64 " more not logged", m_unlogged);
        m_unlogged = 0;
    }
    std::fputc('\n', m_log);
    std::fflush(m_log);
}

}  // namespace vq::bridge
