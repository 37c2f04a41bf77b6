/*
 * Republishes the acquisition's sample stream over ZeroMQ. RunBridge binds a PUB socket for data
 * and a ROUTER socket for heartbeats, waits until the link opens, then loops on one thread: wait
 * for data, read the ring, send blocks that are due, answer heartbeats and key checks. Within a
 * pass, CBridge turns each group packet into one sample per listed channel, scales it to
 * microvolts and gathers it in that channel's block, which goes out when it is full, broken by a
 * gap or out of time. Since that one thread touches the blocks, counters and client list, they
 * have no locks, and a slow step delays all the others. The link must be open before CBridge
 * starts and stay open until the last flush.
 */
#include "bridge/bridge.h"

#include <zmq.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "bridge/curve_keys.h"
#include "bridge/zmq_format.h"
#include "link/link.h"
#include "link/link_layout.h"
#include "link/packet_handler.h"
#include "link/packet_reader.h"
#include "link/ring_reader.h"
#include "platform/standard_options.h"

namespace vq::bridge {

namespace {

using Clock = std::chrono::steady_clock;

// The acquisition's sample groups 1..5: ticks of the 30 kHz clock between two samples.
constexpr std::array<std::uint32_t, 6> kGroupPeriod = {0, 60, 30, 15, 3, 1};
// Divided by a group's period this gives the group's rate: 30000 / 60 = 500 samples/s for group 1,
// 30000 / 3 = 10000 for group 4.
constexpr std::uint32_t kTicksPerSecond = 30000;
// The highest index into kGroupPeriod. Entry 0 there is 0 and would be a division by zero, so
// HandleGroup turns group 0 away before it uses the period.
constexpr std::uint32_t kLastGroup = 5;
// Front-end channels share channel 1's scaling record, analog inputs channel 129's, as the
// oscilloscope reads them; a channel without a record of its own is scaled by those.
constexpr std::uint32_t kLastFrontEnd = 128;
constexpr std::uint32_t kFirstAnalogIn = 129;
// Channels above this have no shared record to fall back on: without a usable record of their own
// they are not published.
constexpr std::uint32_t kLastAnalogIn = 144;
// Slices of the reader (5000 packets each) in one pass before the heartbeat socket is
// served again.
constexpr int kSlicesPerPass = 12;
// A subscriber whose last heartbeat is older than this is dropped from the count by
// Clients::Recent.
constexpr auto kClientMemory = std::chrono::seconds(10);
constexpr std::size_t kMaxRequestFrames = 8;

const char* const kHelp =
    "Usage: hestral-bridge [options]\n"
    "Publishes the acquisition application's streamed channels over ZeroMQ: one message per\n"
    "channel and block (\"DATA\", a JSON header, float32 microvolts), heartbeats answered on the\n"
    "data port + 1.\n"
    "\n"
    "  --bind ENDPOINT   where to publish (default tcp://127.0.0.1:5556); an interface other\n"
    "                    than loopback needs --key (or --insecure)\n"
    "  --key FILE        our CURVE secret key file (from --keygen): encrypts the stream\n"
    "  --clients FILE    CURVE public keys allowed to subscribe, one a line (default: any\n"
    "                    client that knows our public key)\n"
    "  --insecure        allow another interface without CURVE\n"
    "  --keygen PATH     write a key pair to PATH and PATH.pub (mode 0600) and exit\n"
    "  --channels LIST   channels to publish, e.g. 1-4,129 (default: every streamed channel)\n"
    "  --block-ms MS     samples per block, as time (default 5)\n"
    "  --hwm N           messages queued for one subscriber before it loses blocks (20000)\n"
    "  --stream NAME     the \"stream\" field (default hestral)\n"
    "  --duration S      stop after S seconds\n"
    "  --quiet           no status lines\n"
    "  --version         the version\n"
    "  --help            this text\n";

// Accepts the text only if all of it is one finite number within lo..hi, both ends included; *out
// keeps its old value on failure, so a caller's default survives.
bool ParseNumber(const std::string& text, double lo, double hi, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "5ms". The isfinite test is needed for "nan",
    // which would pass both range comparisons because they are false for it.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < lo ||
        v > hi) {
        return false;
    }
    *out = v;
    return true;
}

// Wall-clock time, for the message headers. It can jump when the system clock is set, so durations
// and timeouts here use the steady Clock instead.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Gives the factor from a record's unit to microvolts. The field is 8 bytes and may be filled to
// the end without a terminator, hence strnlen. For an unknown unit the result is 1.0 with *known
// false, so the caller has to look at *known before using it.
double UnitFactor(const char (&unit)[8], bool* known) {
    const std::string u(unit, strnlen(unit, sizeof unit));
    *known = true;
    // The micro sign is accepted both as the single Latin-1 byte B5 and as it is encoded in this
    // source.
    if (u == "uV" || u == "\xB5V" || u == "µV") {
        return 1.0;
    }
    if (u == "mV") {
        return 1e3;
    }
    if (u == "V") {
        return 1e6;
    }
    *known = false;
    return 1.0;
}

// Returns the keys that decode and skips lines that do not, without a message. An empty result is
// the failure signal, with *error set: RunBridge must stop on it, because an empty list there
// means that no key check is set up at all.
std::vector<std::array<std::uint8_t, 32>> ReadClientKeys(const std::string& path,
                                                         std::string* error) {
    std::vector<std::array<std::uint8_t, 32>> keys;
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot read";
        return keys;
    }
    std::string line;
    while (std::getline(in, line) && keys.size() < 10000) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t eq = line.find('=');
        std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
        // Quotes and blanks around a value go, and so does the carriage return that getline leaves
        // from files with CRLF line ends.
        value.erase(
            std::remove_if(value.begin(), value.end(),
                           [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '"'; }),
            value.end());
        std::array<std::uint8_t, 32> raw{};
        // 32 key bytes are 40 characters in Z85 (5 for every 4 bytes). The length is checked first
        // because the decoder writes as many bytes as the text stands for, and raw holds just 32.
        if (value.size() == 40 && zmq_z85_decode(raw.data(), value.c_str()) != nullptr) {
            keys.push_back(raw);
        }
    }
    if (keys.empty()) {
        *error = path + ": no public key in it";
    }
    return keys;
}

// One published channel: its block being filled and where its samples stand.
struct ChannelState {
    // Set once, in CBridge's constructor; samples and events of other channels are passed over.
    bool selected = false;
    bool scaled = false;       // the scale below was read from the records
    bool publishable = false;  // it has a usable scale
    // Microvolts per raw count; 0 while the channel is not publishable.
    double uvPerBit = 0.0;
    // 0 matches no streamed group, so a channel's first sample takes the path of a group change in
    // HandleGroup, which sets blockSamples before it is used.
    std::uint32_t group = 0;
    std::vector<float> block;
    std::int64_t blockStart = 0;      // sample_num of block[0]
    // Kept in ticks next to the sample number because FlushDue compares block ages across groups
    // of different rates.
    std::int64_t blockStartTick = 0;  // its acquisition tick
    std::int64_t next = -1;           // sample_num the next sample should have
    std::uint32_t blockSamples = 1;
};

// A reader of the stream with its own ring position (CRingReader), handling its packets.
class CBridge final : public link::IPacketHandler {
  public:
    // Keeps references to the options, the socket and the counters, so all three must outlive the
    // bridge.
    CBridge(const BridgeOptions& options, zmq::socket_t& pub, std::FILE* err, BridgeStats& stats)
        : m_options(options), m_pub(pub), m_stats(stats), m_log(err, "hestral-bridge") {
        for (std::uint32_t c = 1; c <= link::kChannelCount; ++c) {
            // The binary search needs options.channels in ascending order, as ParseChannelSet
            // delivers it. Entry 0 is left out of the loop and so stays unselected.
            m_channels[c].selected =
                options.channels.empty() ||
                std::binary_search(options.channels.begin(), options.channels.end(), c);
        }
        // The block length as an age limit in ticks: 5 ms is 5 * 30000 / 1000 = 150. The lower
        // bound of 1 keeps a tiny blockMs from making the limit 0.
        const double ticks = options.blockMs * kTicksPerSecond / 1000.0;
        m_blockTicks = std::max<std::int64_t>(1, std::llround(ticks));
    }

    // Call once, with the link open. The group lists are read before the handler is added, because
    // a group packet that finds an empty list loses its samples without any count or note.
    void Start() {
        m_ring.ResetReadPosition();
        RefreshGroups();
        m_reader.AddHandler(*this);
    }

    // Reads what the ring holds; returns false when nothing was there.
    bool ReadRing() {
        const std::uint64_t before = m_reader.PacketCount();
        // The limit keeps a backlog from holding off the rest of the loop; what is left in the
        // ring waits for the next pass.
        for (int i = 0; i < kSlicesPerPass; ++i) {
            const link::CPacketReader::Slice slice = m_reader.ReadSlice();
            // Nothing has to be repaired here: sample numbers come from the packets' time stamps,
            // so the first sample after the loss does not match `next` and HandleGroup starts a
            // new block.
            if (slice == link::CPacketReader::Slice::Overrun) {
                ++m_stats.overruns;
                m_log.Note("the acquisition overran the bridge's read position: packets lost");
                break;
            }
            if (slice == link::CPacketReader::Slice::CaughtUp) {
                break;
            }
        }
        m_stats.packets += m_reader.PacketCount() - before;
        // False makes RunBridge flush all pending blocks: without packets m_tick stands still, and
        // no block would ever reach its age limit.
        return m_reader.PacketCount() != before;
    }

    // Blocks whose time is up go out; `all` sends every pending block (a quiet link, the end).
    void FlushDue(bool all) {
        for (std::uint32_t c = 1; c <= link::kChannelCount; ++c) {
            ChannelState& ch = m_channels[c];
            // The age limit is for channels whose samples stop while other packets still arrive,
            // say after leaving their group. With 150 ticks, a block begun at tick 600 goes out,
            // however short, once m_tick reaches 750.
            if (!ch.block.empty() && (all || m_tick - ch.blockStartTick >= m_blockTicks)) {
                Flush(c);
            }
        }
    }

  private:
    // Extends the 32-bit stamp to a 64-bit tick. Group packets and channel events both pass
    // through here, so they share one time line and m_tick is the time of the latest of them.
    std::int64_t Unwrap(std::uint32_t stamp) {
        if (!m_haveTick) {
            m_haveTick = true;
            m_lastStamp = stamp;
            m_tick = stamp;
            return m_tick;
        }
        // The 32-bit time stamp wraps after about 40 hours: step by the signed difference.
        const auto step = static_cast<std::int32_t>(stamp - m_lastStamp);
        // Example: from stamp 4294967286 to 5 the unsigned difference is 15, so the tick goes on
        // by 15 across the wrap. This holds while neighbouring stamps are less than 2^31 ticks
        // (about 20 hours) apart; a stamp slightly older than the last moves the tick back.
        m_lastStamp = stamp;
        // Held at 0 or above, so that the sample numbers derived from it are never negative.
        m_tick = std::max<std::int64_t>(0, m_tick + step);
        return m_tick;
    }

    // Reads all group lists again and marks every scale as stale. A list that cannot be read stays
    // empty, which drops that group's samples until a later refresh succeeds.
    void RefreshGroups() {
        for (std::uint32_t g = 1; g <= kLastGroup; ++g) {
            std::uint32_t count = 0;
            std::array<std::uint32_t, link::kGroupListCapacity> list{};
            m_groups[g].clear();
            if (link::LinkGetGroupList(1, static_cast<std::int32_t>(g), &count, list.data()) ==
                link::kLinkOk) {
                // The count is limited to the array's size, so a larger one cannot make the copy
                // run past its end.
                m_groups[g].assign(list.begin(),
                                   list.begin() + std::min<std::uint32_t>(count, list.size()));
            }
        }
        // The scales are not read here but at each channel's next sample, by Rescale; channels
        // that do not stream cost no lookup.
        for (ChannelState& ch : m_channels) {
            ch.scaled = false;
        }
    }

    // Finds the channel's scale from its own record or, failing that, from the record it shares.
    // `scaled` is set even when both fail: otherwise an unpublishable channel would look up its
    // records again at every sample. The next try comes after RefreshGroups or a change of group.
    void Rescale(std::uint32_t c) {
        ChannelState& ch = m_channels[c];
        ch.scaled = true;
        link::ScalingRecord rec{};
        auto read = [&rec](std::uint32_t channel) {
            return link::LinkGetChannelScaling(static_cast<std::int32_t>(channel), &rec) ==
                       link::kLinkOk &&
                   rec.digMax > 0 && rec.anaMax > 0;
        };
        bool ok = read(c);
        if (!ok && c <= kLastFrontEnd) {
            ok = read(1);
        } else if (!ok && c >= kFirstAnalogIn && c <= kLastAnalogIn) {
            ok = read(kFirstAnalogIn);
        }
        bool known = false;
        const double factor = ok ? UnitFactor(rec.unit, &known) : 1.0;
        const bool was = ch.publishable;
        // An unknown unit keeps the channel off the stream, since its values could not be given in
        // microvolts.
        ch.publishable = ok && known;
        // Example: anaMax 5000, digMax 32764 and "mV" give 5000 / 32764 * 1000, about 152.6 uV per
        // count. The digMax > 0 test in `read` keeps the division defined.
        ch.uvPerBit = ch.publishable ? static_cast<double>(rec.anaMax) / rec.digMax * factor : 0;
        // Noted when a channel loses its scale and when it is first found without one. Info
        // packets make every channel rescale, so without the set the same note would come back
        // after each of them.
        if (!ch.publishable && (was || m_unscaledNoted.insert(c).second)) {
            m_log.Note("channel " + std::to_string(c) +
                       " has no usable scaling record: not published");
        }
    }

    void OnGroupData(const link::PacketHeader* p) override { HandleGroup(p); }
    // A sampling or scaling change: the records say what it is; blocks already begun go out
    // as they are, the next samples follow the new lists.
    void OnChannelInfo(const link::PacketHeader* /*p*/) override { RefreshGroups(); }
    void OnGroupInfo(const link::PacketHeader* /*p*/) override { RefreshGroups(); }
    void OnChannelEvent(const link::PacketHeader* p) override { HandleChannelEvent(p); }

    // A group packet holds one sample per channel of its group, the k-th belonging to the k-th
    // entry of the group's list. The list and the packet must therefore match, or samples would be
    // credited to the wrong channels.
    void HandleGroup(const link::PacketHeader* p) {
        const std::uint32_t g = p->type;
        // Done before the group is checked, so that packets of other groups also move the time on.
        const std::int64_t tick = Unwrap(p->time);
        if (g < 1 || g > kLastGroup) {
            return;  // groups the acquisition does not stream at a known rate
        }
        // A reference, so that the second size test below sees the list as RefreshGroups has just
        // refilled it.
        const std::vector<std::uint32_t>& list = m_groups[g];
        // A word of data holds two 16-bit samples: with dlen 2 there is room for 4, which suits a
        // list of 3 or 4 channels but not of 5.
        if (list.size() > 2u * p->dlen) {
            // Fewer samples than the list has channels: the lists changed under us.
            RefreshGroups();
            if (list.size() > 2u * p->dlen) {
                ++m_stats.badPackets;
                return;
            }
        }
        const std::uint32_t period = kGroupPeriod[g];
        // Taken from the time stamp and not counted up, so lost packets leave a visible gap. In
        // group 4, ticks 1500 and 1503 are samples 500 and 501.
        const std::int64_t sampleNum = tick / period;
        for (std::size_t k = 0; k < list.size(); ++k) {
            const std::uint32_t c = list[k];
            // The list comes from the link and its entries index m_channels, so each is
            // range-checked first.
            if (c < 1 || c > link::kChannelCount || !m_channels[c].selected) {
                continue;
            }
            ChannelState& ch = m_channels[c];
            if (ch.group != g) {
                // Moved to another group: another rate, so another block.
                if (!ch.block.empty()) {
                    // Must come before ch.group changes: Flush takes the sampling rate in the
                    // header from ch.group, and these samples were taken at the old rate.
                    Flush(c);
                }
                ch.group = g;
                ch.next = -1;
                // 5 ms are 150 samples in group 5, 50 in group 4, and 2.5, rounded to 3, in group
                // 1. The clamp keeps at least one sample per block, also where blockMs is shorter
                // than the sample period.
                const double samples = m_options.blockMs * kTicksPerSecond / period / 1000.0;
                ch.blockSamples = static_cast<std::uint32_t>(
                    std::clamp<double>(std::round(samples), 1.0, kMaxBlockSamples));
                ch.scaled = false;
            }
            if (!ch.scaled) {
                Rescale(c);
            }
            if (!ch.publishable) {
                // A block begun while the channel still had a scale stays pending and leaves
                // through FlushDue.
                continue;
            }
            // Samples within a block must be consecutive, because the header gives just the first
            // one's number. A repeated or earlier number also ends the block.
            if (!ch.block.empty() && sampleNum != ch.next) {
                Flush(c);  // lost packets: the gap shows in the next block's sample_num
            }
            if (ch.block.empty()) {
                ch.blockStart = sampleNum;
                ch.blockStartTick = tick;
            }
            std::int16_t raw = 0;
            link::GroupPacketSample(p, static_cast<std::uint32_t>(k), &raw);
            ch.block.push_back(static_cast<float>(raw * ch.uvPerBit));
            ch.next = sampleNum + 1;
            if (ch.block.size() >= ch.blockSamples) {
                Flush(c);
            }
        }
    }

    // Publishes one event as a spike message, with no payload. It needs neither a group nor a
    // scale, so channels that stream no samples can send spikes too.
    void HandleChannelEvent(const link::PacketHeader* p) {
        const std::uint32_t c = p->chid;
        const std::int64_t tick = Unwrap(p->time);
        // No lower bound is needed: entry 0 is never selected, so channel 0 stops here as well.
        if (c > link::kChannelCount || !m_channels[c].selected) {
            return;
        }
        // One byte longer than a label and zeroed, so that a label filling its whole field still
        // ends in a terminator.
        char label[link::kChanLabelSize + 1] = {};
        std::string electrode;
        if (link::LinkGetChannelLabel(static_cast<std::int32_t>(c), label, nullptr, nullptr) ==
                link::kLinkOk &&
            label[0] != '\0') {
            electrode = label;
        } else {
            electrode = "chan" + std::to_string(c);
        }
        const std::string header =
            FormatSpikeHeader(m_messageNum, m_options.stream, electrode, tick, p->type, NowMs());
        // Data and spike messages share one number sequence, which moves on only when a message
        // was handed over; a refused one leaves no hole. A subscriber to just one of the two kinds
        // will see holes all the same.
        if (Send(kEnvelopeSpike, header, nullptr, 0)) {
            ++m_messageNum;
            ++m_stats.spikes;
        }
    }

    // Sends the channel's block and empties it. Callers make sure that it holds at least one
    // sample.
    void Flush(std::uint32_t c) {
        ChannelState& ch = m_channels[c];
        const auto n = static_cast<std::uint32_t>(ch.block.size());
        // Channels are numbered from 1 here and from 0 in the message: channel 1 goes out as 0.
        const std::string header = FormatDataHeader(
            m_messageNum, m_options.stream, c - 1, n, ch.blockStart,
            static_cast<double>(kTicksPerSecond) / kGroupPeriod[ch.group], NowMs());
        if (Send(kEnvelopeData, header, ch.block.data(), n * sizeof(float))) {
            ++m_messageNum;
            ++m_stats.blocks;
            m_stats.samples += n;
        }
        // Emptied even if the send failed: the samples are given up rather than retried, and the
        // gap shows in the next block's sample number. The vector keeps its capacity, so filling
        // it again needs no new allocation.
        ch.block.clear();
    }

    // Sends envelope, header and payload as one three-frame message; spikes have an empty third
    // frame. ZeroMQ delivers the frames of a message together or not at all.
    bool Send(std::string_view envelope, const std::string& header, const void* payload,
              std::size_t bytes) {
        // PUB never blocks: a subscriber whose queue is full loses the message, the others
        // get it. A refusal here means ZeroMQ took nothing (the message is counted).
        try {
            const auto more = zmq::send_flags::sndmore | zmq::send_flags::dontwait;
            if (!m_pub.send(zmq::const_buffer(envelope.data(), envelope.size()), more) ||
                !m_pub.send(zmq::const_buffer(header.data(), header.size()), more) ||
                !m_pub.send(zmq::const_buffer(payload, bytes), zmq::send_flags::dontwait)) {
                ++m_stats.notSent;
                return false;
            }
        } catch (const zmq::error_t& e) {
            // The error must not leave this method: RunBridge calls ReadRing and FlushDue outside
            // its try block, so an exception would end the bridge.
            ++m_stats.notSent;
            m_log.Note(std::string("cannot send: ") + e.what());
            return false;
        }
        return true;
    }

    const BridgeOptions& m_options;
    // Must be declared before m_reader, which is built on it; members are constructed in the order
    // of their declaration.
    link::CRingReader m_ring;
    link::CPacketReader m_reader{m_ring};
    zmq::socket_t& m_pub;
    BridgeStats& m_stats;
    CDropLog m_log;
    // Indexed by channel number; entry 0 is unused and stays unselected.
    std::array<ChannelState, link::kChannelCount + 1> m_channels{};
    std::array<std::vector<std::uint32_t>, kLastGroup + 1> m_groups;
    std::set<std::uint32_t> m_unscaledNoted;
    std::uint64_t m_messageNum = 0;
    std::int64_t m_blockTicks = 150;
    bool m_haveTick = false;
    std::uint32_t m_lastStamp = 0;
    std::int64_t m_tick = 0;
};

// Takes one message frame by frame: at most kMaxRequestFrames are kept, the rest read and
// dropped, so that no request makes us hold more than a few small frames.
std::vector<zmq::message_t> ReceiveRequest(zmq::socket_t& s, bool* got) {
    std::vector<zmq::message_t> parts;
    *got = false;
    zmq::message_t m;
    // Returns at once with *got false when no request is waiting, so the main loop never blocks
    // here.
    if (!s.recv(m, zmq::recv_flags::dontwait)) {
        return parts;
    }
    *got = true;
    bool more = m.more();
    parts.push_back(std::move(m));
    while (more) {
        zmq::message_t next;
        // May wait without risk of hanging, since ZeroMQ hands over a message once all its frames
        // are in. The frames have to be read to the last: any left over would be taken for the
        // start of the next request.
        if (!s.recv(next, zmq::recv_flags::none)) {
            break;
        }
        more = next.more();
        // Lets in one frame over the limit, nine in all, so that the caller can tell an overlong
        // request by its size and refuse it.
        if (parts.size() <= kMaxRequestFrames) {
            parts.push_back(std::move(next));
        }
    }
    return parts;
}

struct Clients {
    std::map<std::string, Clock::time_point> lastHeard;  // by uuid
    // Forgets subscribers that have been silent too long and counts the rest. erase returns the
    // next element, which keeps the loop's iterator valid.
    std::size_t Recent(Clock::time_point now) {
        for (auto it = lastHeard.begin(); it != lastHeard.end();) {
            it = now - it->second > kClientMemory ? lastHeard.erase(it) : std::next(it);
        }
        return lastHeard.size();
    }
};

// Answers well-formed heartbeats; anything else gets no answer (and costs one log line).
void ServeHeartbeats(zmq::socket_t& router, BridgeStats& stats, Clients& clients, CDropLog& log,
                     bool quiet, std::FILE* out) {
    // At most 64 requests per call, so that a flood of them cannot keep the loop from reading the
    // ring.
    for (int i = 0; i < 64; ++i) {
        bool got = false;
        std::vector<zmq::message_t> parts = ReceiveRequest(router, &got);
        if (!got) {
            return;
        }
        // What reaches a ROUTER is [routing frames..., empty, request], as a REP socket sees
        // it: a REQ client adds its identity, one that correlates requests its request id.
        Heartbeat h;
        const auto delimiter = std::find_if(parts.begin(), parts.end(),
                                            [](const zmq::message_t& f) { return f.size() == 0; });
        const auto routing = static_cast<std::size_t>(delimiter - parts.begin());
        // Exactly one frame must follow the first empty one, and at least one must precede it.
        // [id, "", request] gives routing 1, and 1 + 2 = 3 frames fits; without an empty frame,
        // routing equals the frame count and the sum cannot match.
        if (routing == 0 || routing + 2 != parts.size() || parts.size() > kMaxRequestFrames ||
            !ParseHeartbeat(parts.back().to_string_view(), &h)) {
            ++stats.badRequests;
            log.Note("a request on the heartbeat socket that is not a heartbeat: no answer");
            continue;
        }
        const auto now = Clock::now();
        // The list takes no new names from 1000 on, which bounds its memory. Subscribers beyond
        // that still get their answer but are neither counted nor announced.
        if (clients.lastHeard.size() < 1000 || clients.lastHeard.count(h.uuid) != 0) {
            const bool known = clients.lastHeard.count(h.uuid) != 0;
            clients.lastHeard[h.uuid] = now;
            if (!known && !quiet) {
                std::fprintf(out, "hestral-bridge: subscriber \"%s\" (%s) is there\n",
                             h.application.c_str(), h.uuid.c_str());
                std::fflush(out);
            }
        }
        try {
            // The routing frames go back first and in the same order: ROUTER uses the first to
            // pick the connection, and the client's socket expects the others before the empty
            // frame.
            for (std::size_t f = 0; f < routing; ++f) {
                router.send(parts[f], zmq::send_flags::sndmore | zmq::send_flags::dontwait);
            }
            router.send(zmq::const_buffer("", 0),
                        zmq::send_flags::sndmore | zmq::send_flags::dontwait);
            router.send(zmq::const_buffer(kHeartbeatReply.data(), kHeartbeatReply.size()),
                        zmq::send_flags::dontwait);
            ++stats.heartbeats;
        } catch (const zmq::error_t&) {
            // The client went away between its request and our answer.
        }
    }
}

// The ZeroMQ authentication handler: only the listed CURVE public keys get in.
void ServeZap(zmq::socket_t& zap, const std::vector<std::array<std::uint8_t, 32>>& allowed,
              CDropLog& log) {
    // Runs in the main loop, so a new subscriber's CURVE handshake waits until the loop comes by.
    for (int i = 0; i < 64; ++i) {
        bool got = false;
        std::vector<zmq::message_t> f = ReceiveRequest(zap, &got);
        if (!got) {
            return;
        }
        // A REP socket owes every request an answer, even one that is not a ZAP request.
        bool ok = false;
        // Frame 5 names the mechanism and frame 6 is the client's public key. Its size is checked
        // before memcmp reads 32 bytes from it.
        if (f.size() == 7 && f[5].to_string_view() == "CURVE" && f[6].size() == 32) {
            for (const auto& key : allowed) {
                ok = ok || std::memcmp(key.data(), f[6].data(), 32) == 0;
            }
        }
        if (!ok) {
            log.Note("refused a subscriber whose key is not in the clients file");
        }
        const std::string_view status = ok ? "200" : "400";
        const std::string_view text = ok ? "OK" : "not allowed";
        zap.send(zmq::const_buffer("1.0", 3), zmq::send_flags::sndmore);
        // The request id goes back unchanged, as ZeroMQ matches the answer to the waiting
        // handshake by it. A request too short to have one gets an empty id.
        if (f.size() > 1) {
            zap.send(f[1], zmq::send_flags::sndmore);
        } else {
            zap.send(zmq::const_buffer("", 0), zmq::send_flags::sndmore);
        }
        zap.send(zmq::const_buffer(status.data(), status.size()), zmq::send_flags::sndmore);
        zap.send(zmq::const_buffer(text.data(), text.size()), zmq::send_flags::sndmore);
        zap.send(zmq::const_buffer("", 0), zmq::send_flags::sndmore);
        zap.send(zmq::const_buffer("", 0), zmq::send_flags::none);
    }
}

void PrintStats(std::FILE* out, const char* what, double seconds, const BridgeStats& s,
                std::size_t clients) {
    std::fprintf(out,
                 "hestral-bridge: %s %.0f s: %" PRIu64 " blocks, %" PRIu64 " samples, %" PRIu64
                 " spikes, %zu subscribers heard, %" PRIu64 " heartbeats, %" PRIu64
                 " overruns, %" PRIu64 " messages not sent, %" PRIu64 " requests unanswered\n",
                 what, seconds, s.blocks, s.samples, s.spikes, clients, s.heartbeats, s.overruns,
                 s.notSent, s.badRequests);
    std::fflush(out);
}

}  // namespace

// Parses a list such as "1-4,3,129" into 1, 2, 3, 4, 129. The set sorts and removes duplicates,
// and CBridge's binary search depends on that order. *out is written only when the whole text is
// valid.
bool ParseChannelSet(const std::string& text, std::vector<std::uint32_t>* out, std::string* error) {
    std::set<std::uint32_t> set;
    std::size_t pos = 0;
    // With <= an empty item at the end is seen too: for "1," the second round starts at position
    // 2, finds "" and refuses it. An empty text fails the same way.
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const std::size_t dash = item.find('-');
        double first = 0;
        double last = 0;
        const bool ok = dash == std::string::npos
                            ? ParseNumber(item, 1, link::kChannelCount, &first) &&
                                  ParseNumber(item, 1, link::kChannelCount, &last)
                            : ParseNumber(item.substr(0, dash), 1, link::kChannelCount, &first) &&
                                  ParseNumber(item.substr(dash + 1), 1, link::kChannelCount, &last);
        // ParseNumber lets fractions through, so whole numbers are checked here; a reversed range
        // such as "4-1" is refused.
        if (!ok || first != std::floor(first) || last != std::floor(last) || last < first) {
            *error = "--channels: \"" + item + "\" is not a channel (1..160) or range";
            return false;
        }
        for (auto c = static_cast<std::uint32_t>(first); c <= static_cast<std::uint32_t>(last);
             ++c) {
            set.insert(c);
        }
        pos = comma + 1;
    }
    out->assign(set.begin(), set.end());
    return true;
}

// Fills *o as it goes, so after a failure it may be partly changed. When an option is repeated,
// the last value counts. Checks that involve several options come after the loop, where their
// order on the command line no longer matters.
BridgeParse ParseBridgeArgs(int argc, const char* const* argv, BridgeOptions* o,
                            std::string* message) {
    auto fail = [message](const std::string& text) {
        *message = text + "\n";
        return BridgeParse::ExitFailure;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i past the value it takes, so that the loop does not read the value as the next
        // option.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) {
                return false;
            }
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            *message = kHelp;
            return BridgeParse::ExitSuccess;
        } else if (a == "--version") {
            *message = platform::VersionText("hestral-bridge");
            return BridgeParse::ExitSuccess;
        } else if (a == "--insecure") {
            o->insecure = true;
        } else if (a == "--quiet") {
            o->quiet = true;
        } else if (a == "--bind" || a == "--key" || a == "--clients" || a == "--keygen" ||
                   a == "--channels" || a == "--block-ms" || a == "--hwm" || a == "--stream" ||
                   a == "--duration") {
            if (!value(&v)) {
                return fail(a + " needs a value");
            }
            double d = 0;
            if (a == "--bind") {
                o->endpoint = v;
            } else if (a == "--key") {
                o->keyFile = v;
            } else if (a == "--clients") {
                o->clientsFile = v;
            } else if (a == "--keygen") {
                o->keygenPath = v;
            } else if (a == "--stream") {
                if (v.size() > kMaxStreamName) {
                    return fail("--stream: a name of at most 256 bytes");
                }
                o->stream = v;
            } else if (a == "--channels") {
                if (!ParseChannelSet(v, &o->channels, message)) {
                    *message += "\n";
                    return BridgeParse::ExitFailure;
                }
            } else if (a == "--block-ms") {
                if (!ParseNumber(v, 0.1, 1000, &d)) {
                    return fail("--block-ms needs a time in ms, 0.1 to 1000");
                }
                o->blockMs = d;
            } else if (a == "--hwm") {
                if (!ParseNumber(v, 1, 10000000, &d) || d != std::floor(d)) {
                    return fail("--hwm needs a message count, 1 to 10000000");
                }
                o->highWaterMark = static_cast<int>(d);
            } else {
                // 0 is allowed and means no time limit, as RunBridge's timeUp reads it.
                if (!ParseNumber(v, 0, 1e9, &d)) {
                    return fail("--duration needs a number of seconds >= 0");
                }
                o->durationSeconds = d;
            }
        } else {
            return fail("unknown argument " + a + " (see --help)");
        }
    }
    // Writing keys opens no socket, so the endpoint rules below do not apply.
    if (!o->keygenPath.empty()) {
        return BridgeParse::Run;
    }
    std::string host;
    int port = 0;
    if (!SplitTcpEndpoint(o->endpoint, &host, &port)) {
        return fail(
            "--bind needs tcp://ADDRESS:PORT (port 1..65534; the heartbeat socket is "
            "on the next port)");
    }
    // The clients file lists CURVE keys, and without our own key the sockets do not use CURVE, so
    // the list could not be applied.
    if (!o->clientsFile.empty() && o->keyFile.empty()) {
        return fail("--clients needs --key");
    }
    if (!IsLoopbackHost(host) && o->keyFile.empty() && !o->insecure) {
        return fail("publishing on " + host +
                    " reaches other machines: give --key FILE (see --keygen), or --insecure");
    }
    return BridgeParse::Run;
}

// Returns 1 when keys or sockets cannot be set up, and 0 otherwise, also when the acquisition goes
// away. *statsOut is written only after the main loop has run, not after key generation or a stop
// while waiting for the link.
int RunBridge(const BridgeOptions& options, const std::atomic<int>& stop, std::FILE* out,
              std::FILE* err, BridgeStats* statsOut) {
    if (!options.keygenPath.empty()) {
        std::string error;
        if (!WriteKeyPair(options.keygenPath, &error)) {
            std::fprintf(err, "hestral-bridge: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(out, "hestral-bridge: wrote %s (secret) and %s.pub (public)\n",
                     options.keygenPath.c_str(), options.keygenPath.c_str());
        return 0;
    }
    CurveKeys keys;
    std::vector<std::array<std::uint8_t, 32>> allowed;
    std::string error;
    if (!options.keyFile.empty() && !ReadKeyFile(options.keyFile, true, &keys, &error)) {
        std::fprintf(err, "hestral-bridge: %s\n", error.c_str());
        return 1;
    }
    if (!options.clientsFile.empty()) {
        allowed = ReadClientKeys(options.clientsFile, &error);
        // Stopping here keeps an unreadable or empty clients file from opening the stream to every
        // client that knows our public key.
        if (allowed.empty()) {
            std::fprintf(err, "hestral-bridge: %s\n", error.c_str());
            return 1;
        }
    }
    std::string heartbeatEndpoint;
    HeartbeatEndpoint(options.endpoint, &heartbeatEndpoint);

    BridgeStats stats;
    // Declared before the sockets, so it is destroyed after them: ending a ZeroMQ context waits
    // until its sockets are closed.
    zmq::context_t context(1);
    std::optional<zmq::socket_t> zap;
    zmq::socket_t pub(context, zmq::socket_type::pub);
    zmq::socket_t router(context, zmq::socket_type::router);
    try {
        if (!allowed.empty()) {
            // Bound before any socket that uses it, so that no handshake finds it missing.
            zap.emplace(context, zmq::socket_type::rep);
            zap->set(zmq::sockopt::linger, 0);
            zap->bind("inproc://zeromq.zap.01");
        }
        for (zmq::socket_t* s : {&pub, &router}) {
            // Messages still queued at close are discarded, so a slow or vanished subscriber
            // cannot hold up the exit.
            s->set(zmq::sockopt::linger, 0);
            // Both sockets get the same key, so heartbeats are encrypted like the data. These
            // options have to be set before bind, as ZeroMQ applies them to later binds only.
            if (!keys.secretKey.empty()) {
                s->set(zmq::sockopt::curve_server, 1);
                s->set(zmq::sockopt::curve_secretkey, keys.secretKey);
                s->set(zmq::sockopt::zap_domain, "hestral-bridge");
            }
        }
        pub.set(zmq::sockopt::sndhwm, options.highWaterMark);
        // Subscriptions are all we take from subscribers on the data socket.
        pub.set(zmq::sockopt::maxmsgsize, std::int64_t{4096});
        // ZeroMQ itself drops a connection that sends a larger frame, so such a frame never
        // reaches ReceiveRequest.
        router.set(zmq::sockopt::maxmsgsize, static_cast<std::int64_t>(kMaxHeaderBytes));
        router.set(zmq::sockopt::sndhwm, 1000);
        pub.bind(options.endpoint);
        router.bind(heartbeatEndpoint);
    } catch (const zmq::error_t& e) {
        std::fprintf(err, "hestral-bridge: cannot publish on %s: %s\n", options.endpoint.c_str(),
                     e.what());
        return 1;
    }

    // Taken before the wait for the link, so --duration includes the time spent waiting.
    const Clock::time_point start = Clock::now();
    auto timeUp = [&] {
        return options.durationSeconds > 0 &&
               Clock::now() - start >= std::chrono::duration<double>(options.durationSeconds);
    };
    bool waitingShown = false;
    // Tries again every 100 ms, so a stop or the time limit is noticed about that fast. Heartbeats
    // are not answered until the link is open.
    while (link::LinkOpen(0) != link::kLinkOk) {
        if (stop.load() != 0 || timeUp()) {
            return 0;
        }
        if (!waitingShown && !options.quiet) {
            std::fprintf(out, "hestral-bridge: waiting for the acquisition application\n");
            std::fflush(out);
            waitingShown = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!options.quiet) {
        std::fprintf(out, "hestral-bridge: publishing on %s (heartbeats on %s)%s\n",
                     options.endpoint.c_str(), heartbeatEndpoint.c_str(),
                     keys.secretKey.empty() ? "" : ", CURVE");
        std::fflush(out);
    }

    CDropLog log(err, "hestral-bridge");
    Clients clients;
    CBridge bridge(options, pub, err, stats);
    bridge.Start();
    Clock::time_point nextStatus = start + std::chrono::seconds(1);
    std::uint64_t blocksAtStatus = 0;
    bool gone = false;
    while (stop.load() == 0 && !timeUp()) {
        const link::LinkResult r = link::LinkWaitForData();
        // Only this result ends the loop; after any other one the pass goes on, so heartbeats are
        // served and pending blocks flushed even when no data came.
        if (r == link::kLinkNotRunning) {
            gone = true;
            break;
        }
        const bool read = bridge.ReadRing();
        // Comes after the read, which moves m_tick on, so that block ages are judged by the newest
        // packets.
        bridge.FlushDue(!read);
        try {
            ServeHeartbeats(router, stats, clients, log, options.quiet, out);
            if (zap) {
                ServeZap(*zap, allowed, log);
            }
        } catch (const zmq::error_t& e) {
            // A signal interrupts ZeroMQ's calls (the stop): the loop sees it next.
            if (e.num() != EINTR) {
                log.Note(std::string("heartbeat socket: ") + e.what());
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= nextStatus) {
            if (!options.quiet) {
                const std::chrono::duration<double> t = now - start;
                std::fprintf(out,
                             "hestral-bridge: %.0f s, %" PRIu64 " blocks/s, %" PRIu64
                             " blocks, %zu subscribers heard, %" PRIu64 " overruns\n",
                             t.count(), stats.blocks - blocksAtStatus, stats.blocks,
                             clients.Recent(now), stats.overruns);
                std::fflush(out);
            }
            blocksAtStatus = stats.blocks;
            // Steps from the planned time and not from `now`, so that small delays do not add up.
            nextStatus += std::chrono::seconds(1);
        }
    }
    // One last pass for packets that came in since the loop's last read. Both calls must precede
    // LinkClose, because reading the ring, scales and labels goes through the link.
    bridge.ReadRing();
    bridge.FlushDue(true);
    link::LinkClose(0);
    const std::chrono::duration<double> ran = Clock::now() - start;
    PrintStats(out, gone ? "the acquisition application went away after" : "stopped after",
               ran.count(), stats, clients.Recent(Clock::now()));
    if (statsOut != nullptr) {
        *statsOut = stats;
    }
    return 0;
}

}  // namespace vq::bridge
