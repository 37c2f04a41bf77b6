#pragma once
// The network stream's messages, in the format the field's common ZeroMQ interface publishes:
// a PUB socket sends one multi-part message per channel and block of samples,
//   frame 0: an envelope, "DATA" (or "EVENT", "SPIKE") with a terminating NUL;
//   frame 1: a JSON header {"message_num", "type", "content": {...}, "data_size", "timestamp"};
//   frame 2: the payload, for data blocks little-endian float32 samples in microvolts.
// Subscribers send {"application", "uuid", "type": "heartbeat"} to a REP socket on the data
// port + 1 and get an answer.
//
// Everything here is plain code without Qt or ZeroMQ: the bridge builds its messages with it,
// the simulator's network source and the fuzz target parse with it. A parsed message has had
// every field, count and length checked against the frames that arrived.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vq::bridge {

// Bounds on what arrives from the network. A message outside them is dropped, never grown
// into: a claimed gigabyte costs nothing.
inline constexpr std::size_t kMaxEnvelopeBytes = 64;
inline constexpr std::size_t kMaxHeaderBytes = 16384;
// 2.2 s at 30 kS/s, far beyond the buffers publishers send; with the frame limit below it
// bounds what a subscriber's queue can hold.
inline constexpr std::uint32_t kMaxBlockSamples = 1u << 16;  // 256 KiB of float32
inline constexpr std::size_t kMaxDataBytes = std::size_t{kMaxBlockSamples} * 4;
// The largest message a subscriber's socket accepts at all (ZMQ_MAXMSGSIZE, per frame).
inline constexpr std::int64_t kMaxFrameBytes = static_cast<std::int64_t>(kMaxDataBytes) + 4096;
inline constexpr std::uint32_t kMaxChannelNum = 4095;  // 0-based stream index
inline constexpr double kMinSampleRate = 1.0;
inline constexpr double kMaxSampleRate = 1.0e6;
inline constexpr std::int64_t kMaxSampleNum = std::int64_t{1} << 53;  // exact in a JSON double
inline constexpr std::size_t kMaxStreamName = 256;

// The TTL payload of an event: line, state, then the 64-bit word.
inline constexpr std::size_t kTtlPayloadBytes = 10;
inline constexpr int kEventTypeTtl = 3;

inline constexpr std::string_view kEnvelopeData{"DATA\0", 5};
inline constexpr std::string_view kEnvelopeEvent{"EVENT\0", 6};
inline constexpr std::string_view kEnvelopeSpike{"SPIKE\0", 6};

inline constexpr std::string_view kHeartbeatReply = "heartbeat received";

// Why a message was dropped.
enum class Reject : int {
    MissingFrames,   // fewer frames than the type needs
    ExtraFrames,     // more frames than the type has
    Envelope,        // an envelope longer than any the format has
    HeaderTooLarge,  // a header above kMaxHeaderBytes
    Json,            // the header is not JSON, or not an object
    UnknownType,     // "type" is missing or not data/event/spike
    Fields,          // a required field missing or of the wrong kind
    TooLarge,        // data_size or num_samples beyond the bounds
    SizeMismatch,    // data_size, num_samples and the payload's length disagree
    NotFinite,       // a NaN or infinite sample
    Rate,            // sample_rate outside kMinSampleRate..kMaxSampleRate
    Channel,         // channel_num outside 0..kMaxChannelNum
    SampleNum,       // sample_num negative, fractional or beyond kMaxSampleNum
    Count,
};
inline constexpr std::size_t kRejectCount = static_cast<std::size_t>(Reject::Count);

const char* RejectName(Reject r);

enum class MessageType { Data, Event, Spike };

struct DataBlock {
    std::string stream;
    std::uint32_t channelNum = 0;  // 0-based index of the channel in its stream
    std::uint32_t numSamples = 0;
    std::int64_t sampleNum = 0;  // the stream's index of the first sample
    double sampleRate = 0.0;
    std::vector<float> samples;  // microvolts, numSamples of them, all finite
};

struct EventInfo {
    std::string stream;
    int eventType = 0;  // the format's event kind (3: TTL)
    std::int64_t sampleNum = 0;
    std::int64_t sourceNode = 0;
    // TTL events: the payload's line, state and word (when it carries them).
    bool hasTtl = false;
    std::uint8_t line = 0;
    std::uint8_t state = 0;
    std::uint64_t word = 0;
};

struct SpikeInfo {
    std::string stream;
    std::string electrode;
    std::int64_t sampleNum = 0;
    std::uint32_t numChannels = 0;
    std::uint32_t numSamples = 0;
    std::int64_t sortedId = 0;
};

struct StreamMessage {
    MessageType type = MessageType::Data;
    bool hasMessageNum = false;
    std::uint64_t messageNum = 0;
    DataBlock data;
    EventInfo event;
    SpikeInfo spike;
};

struct Frame {
    const void* data = nullptr;
    std::size_t size = 0;
    std::string_view View() const { return {static_cast<const char*>(data), size}; }
};

struct ParseOutcome {
    bool ok = false;
    Reject reason = Reject::Json;
    std::string detail;  // what exactly, for the log line
};

// Checks and decodes one received message of `count` frames.
ParseOutcome ParseStreamMessage(const Frame* frames, std::size_t count, StreamMessage* out);

// A heartbeat request: a JSON object with "type": "heartbeat" and string "application" and
// "uuid". Only these get an answer.
struct Heartbeat {
    std::string application;
    std::string uuid;
};
bool ParseHeartbeat(std::string_view text, Heartbeat* out);
std::string FormatHeartbeat(std::string_view application, std::string_view uuid);

// The header of a data block (data_size is 4 x numSamples).
std::string FormatDataHeader(std::uint64_t messageNum, std::string_view stream,
                             std::uint32_t channelNum, std::uint32_t numSamples,
                             std::int64_t sampleNum, double sampleRate, std::int64_t timestampMs);

// The header of a spike without waveform samples (the payload frame is empty).
std::string FormatSpikeHeader(std::uint64_t messageNum, std::string_view stream,
                              std::string_view electrode, std::int64_t sampleNum,
                              std::int64_t sortedId, std::int64_t timestampMs);

// Little-endian float32 bytes of `samples`, appended to `out`.
void AppendSamples(const float* samples, std::size_t count, std::vector<std::uint8_t>* out);

// Counts dropped messages by reason and writes one line per drop to the log, at most
// kLinesPerSecond lines a second: past that the drops are still counted, and the next line
// says how many went unlogged.
class CDropLog {
  public:
    static constexpr int kLinesPerSecond = 10;

    CDropLog(std::FILE* log, std::string prefix) : m_log(log), m_prefix(std::move(prefix)) {}

    void Drop(const ParseOutcome& outcome);
    // Drops not caused by a malformed message (a gap, a duplicate) go through here too.
    void Note(const std::string& line);

    std::uint64_t Count(Reject r) const { return m_counts[static_cast<std::size_t>(r)]; }
    std::uint64_t Total() const;

  private:
    bool MayLog();

    std::FILE* m_log;
    std::string m_prefix;
    std::array<std::uint64_t, kRejectCount> m_counts{};
    std::chrono::steady_clock::time_point m_windowStart{};
    int m_linesInWindow = 0;
    std::uint64_t m_unlogged = 0;
};

}  // namespace vq::bridge
