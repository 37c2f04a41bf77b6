/*
 * Plays a live ZeroMQ stream into the simulator's shared areas. The command-line helpers check the
 * options, then one loop on one thread polls the network source, which parses messages and hands
 * data blocks to a receiver passed in as a callable. That receiver is first a probe that measures
 * the peak for the front-end scale, if none was given, and then a feed into the live samples,
 * which the engine reads as far as they are ready. The order matters: presence mutex, connection,
 * scale, shared areas, engine; at the end the areas close before the mutex is released.
 */
#include "sim/zmq_source.h"

#include <QCommandLineParser>

#include <zmq.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <memory>
#include <thread>

#include "bridge/curve_keys.h"
#include "bridge/zmq_format.h"
#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/presence_lock.h"
#include "platform/shared_word.h"
#include "sim/live_samples.h"
#include "sim/sim_engine.h"

namespace vq::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Counted from the last request the socket accepted, not from the last answer.
constexpr auto kHeartbeatInterval = std::chrono::seconds(2);
// Used twice: for the "again after" line when data returns, and in the run loop for the silent
// state that leads to a new subscription.
constexpr auto kSilence = std::chrono::seconds(1);
// Messages ZeroMQ queues for us (about 150 ms of 128 channels in 5 ms blocks): with the frame
// limit, at most about 1 GB however a publisher floods us.
constexpr int kReceiveQueue = 4000;
// Blocks kept while the scale is chosen, in samples.
constexpr std::size_t kMaxProbeSamples = std::size_t{1} << 22;
// While silent, subscribed to again this often.
constexpr auto kResubscribe = std::chrono::seconds(2);
// Messages taken in one pass before the ring gets what they brought.
constexpr int kMessagesPerPass = 4096;
// Also the size of the frame array in Handle, which indexes it by the kept frames, so both must
// use this one limit.
constexpr std::size_t kMaxFrames = 8;
// Choosing the scale: this much of the stream, or this long after its first block.
constexpr double kScaleWindowSeconds = 0.1;
// Ends the wait when the stream sends data but the window is not reached, for example because none
// of its blocks belong to front-end channels.
constexpr auto kScaleWaitLimit = std::chrono::seconds(1);
// Front-end scales offered when the stream chooses: 0.25 uV per bit times a power of two, with
// room for twice the peak seen at the start.
constexpr double kFinestUvPerBit = 0.25;
constexpr double kHeadroom = 2.0;

// Option names without the leading dashes. AddZmqOptions registers them and ReadZmqOptions looks
// them up, so both must go through these constants.
const char* const kZmq = "zmq";
const char* const kZmqChannels = "zmq-channels";
const char* const kZmqUv = "zmq-uv-per-bit";
const char* const kZmqServerKey = "zmq-server-key";
const char* const kZmqKey = "zmq-key";

// One received message, frame by frame: at most kMaxFrames are kept, so a message of a
// million frames costs what its frames cost while they pass, not a vector of them.
struct Received {
    std::vector<zmq::message_t> frames;
    // Frames that arrived, kept or not; larger than frames.size() when some were let go.
    std::size_t count = 0;
};

// Takes one whole message without waiting; false means none was there. Only the first frame is
// asked for with dontwait: ZeroMQ delivers a multipart message as a unit, so the rest is already
// here once the first is.
bool ReceiveMessage(zmq::socket_t& s, Received* r) {
    r->frames.clear();
    r->count = 0;
    zmq::message_t m;
    if (!s.recv(m, zmq::recv_flags::dontwait)) {
        return false;
    }
    bool more = m.more();
    r->frames.push_back(std::move(m));
    r->count = 1;
    while (more) {
        zmq::message_t next;
        if (!s.recv(next, zmq::recv_flags::none)) {
            break;
        }
        more = next.more();
        // Surplus frames are still received and counted. Leaving them in the socket would make the
        // next call start in the middle of this message.
        ++r->count;
        if (r->frames.size() < kMaxFrames) {
            r->frames.push_back(std::move(next));
        }
    }
    return true;
}

// Owns the sockets, the keys and the counters of the stream. Connect must succeed before the first
// Poll; after that Poll does all the work, and the accessors report what it has seen. It has no
// locking, so one thread must make all the calls.
class CNetworkSource {
  public:
    CNetworkSource(const ZmqSourceOptions& options, std::FILE* out, std::FILE* err, bool quiet)
        : m_options(options),
          m_out(out),
          m_quiet(quiet),
          m_log(err, "hestral-sim"),
          m_data(m_context, zmq::socket_type::sub) {}

    // Loads the keys before opening a socket, because Secure copies them into each socket's
    // options. Failures come back as false with a reason in `error`; ZeroMQ's exceptions do not
    // leave this method.
    bool Connect(std::string* error) {
        if (!m_options.serverKey.empty()) {
            if (!bridge::ReadKeyFile(m_options.serverKey, false, &m_server, error)) {
                return false;
            }
            if (!m_options.clientKey.empty()) {
                if (!bridge::ReadKeyFile(m_options.clientKey, true, &m_client, error)) {
                    return false;
                }
            } else {
                // A CURVE key in text form is 40 characters, plus one for the terminating zero.
                char pub[41] = {};
                char sec[41] = {};
                zmq_curve_keypair(pub, sec);
                m_client.publicKey = pub;
                m_client.secretKey = sec;
            }
        }
        try {
            OpenData();
            std::string heartbeat;
            if (bridge::HeartbeatEndpoint(m_options.endpoint, &heartbeat)) {
                m_heartbeat = std::make_unique<zmq::socket_t>(m_context, zmq::socket_type::req);
                // Has to come before connect: ZeroMQ applies the CURVE options to connections made
                // afterwards.
                Secure(*m_heartbeat);
                // A lost answer must not wedge the socket: a new request may follow anyway.
                m_heartbeat->set(zmq::sockopt::req_relaxed, 1);
                // Goes with the relaxed mode above: requests carry an identifier, so a late answer
                // to an abandoned request is not taken for the answer to the current one.
                m_heartbeat->set(zmq::sockopt::req_correlate, 1);
                // Answers are only counted, so a small limit is enough.
                m_heartbeat->set(zmq::sockopt::maxmsgsize, std::int64_t{4096});
                m_heartbeat->connect(heartbeat);
            }
        } catch (const zmq::error_t& e) {
            *error = "cannot subscribe to " + m_options.endpoint + ": " + e.what();
            return false;
        }
        // The clock count tells runs apart even when they share a key file. Built once here, so
        // the identity stays the same across Reconnect; substr accepts a key shorter than eight
        // characters.
        m_uuid = "hestral-sim-" + m_client.publicKey.substr(0, 8) +
                 std::to_string(static_cast<long long>(Clock::now().time_since_epoch().count()));
        return true;
    }

    // A new subscription. ZeroMQ ends a connection for good on a protocol error (a frame
    // beyond the size limit among them), so a silent stream is subscribed to again.
    void Reconnect() {
        // Replaces the data socket only. The heartbeat socket, the identity and the last message
        // number stay, so a jump in the numbers across the break still counts as loss. A failure
        // is noted and not returned; the run loop calls again after kResubscribe.
        try {
            OpenData();
        } catch (const zmq::error_t& e) {
            m_log.Note(std::string("cannot subscribe again: ") + e.what());
        }
    }

    // Waits up to `wait` for the first message, then takes what is there, handing each data
    // block to `take` while it answers true.
    template <class Take>
    void Poll(std::chrono::milliseconds wait, Take&& take) {
        // A signal (the stop) interrupts ZeroMQ's calls: that ends this pass, not the program.
        try {
            // Sent before the wait, so heartbeats go on while no data arrives.
            SendHeartbeat();
            std::array<zmq::pollitem_t, 2> items = {
                zmq::pollitem_t{m_data.handle(), 0, ZMQ_POLLIN, 0},
                zmq::pollitem_t{m_heartbeat ? m_heartbeat->handle() : nullptr, 0, ZMQ_POLLIN, 0}};
            // Without a heartbeat socket the count is 1, so the second entry with its null handle
            // is never looked at.
            zmq::poll(items.data(), m_heartbeat ? 2 : 1, wait);
            if (m_heartbeat && (items[1].revents & ZMQ_POLLIN) != 0) {
                // One request is outstanding at a time: one answer to take (a REQ socket
                // refuses a second receive).
                zmq::message_t answer;
                if (m_heartbeat->recv(answer, zmq::recv_flags::dontwait)) {
                    ++m_heartbeatAnswers;
                }
            }
            Received r;
            // The pass limit is tested before receiving, so a message is not taken and then thrown
            // away at the limit.
            for (int i = 0; i < kMessagesPerPass && ReceiveMessage(m_data, &r); ++i) {
                Handle(r, take);
                // Asked after each message, so a pass that finds one waiting handles at least that
                // one. When the receiver is full, the rest stays in ZeroMQ's queue for the next
                // pass.
                if (!take.More()) {
                    break;
                }
            }
        } catch (const zmq::error_t& e) {
            if (e.num() != EINTR) {
                m_log.Note(std::string("network: ") + e.what());
            }
        }
    }

    // Meaningless until HeardAny is true: before the first data block it is the clock's epoch.
    Clock::time_point LastData() const { return m_lastData; }
    bool HeardAny() const { return m_heardAny; }
    std::uint64_t Lost() const { return m_lost; }
    std::uint64_t Bad() const { return m_log.Total(); }
    std::uint64_t Events() const { return m_events; }
    std::uint64_t HeartbeatAnswers() const { return m_heartbeatAnswers; }

  private:
    // Does nothing without a heartbeat socket or before the interval is over. The send does not
    // wait, so an absent peer cannot hold up the data.
    void SendHeartbeat() {
        const auto now = Clock::now();
        if (!m_heartbeat || now - m_lastHeartbeat < kHeartbeatInterval) {
            return;
        }
        const std::string request = bridge::FormatHeartbeat("hestral-sim", m_uuid);
        // Not connected yet: the next pass tries again.
        if (m_heartbeat->send(zmq::const_buffer(request.data(), request.size()),
                              zmq::send_flags::dontwait)) {
            m_lastHeartbeat = now;
        }
    }

    // Checks one message in a fixed order: parse, count losses, set aside what is not data, note
    // the time, deliver. Losses are counted before the type is tested because events may carry
    // message numbers too; skipping theirs would make the next data message look like a loss.
    template <class Take>
    void Handle(const Received& r, Take& take) {
        std::array<bridge::Frame, kMaxFrames> frames{};
        // These frames point into the messages held by `r` and copy nothing, so `r` must stay
        // unchanged until the parser is done.
        for (std::size_t i = 0; i < r.frames.size(); ++i) {
            frames[i] = bridge::Frame{r.frames[i].data(), r.frames[i].size()};
        }
        // More frames than kept: the parser sees the count, and refuses the message for it.
        const bridge::ParseOutcome o =
            r.count > r.frames.size()
                ? bridge::ParseOutcome{false, bridge::Reject::ExtraFrames,
                                       std::to_string(r.count) + " frames"}
                : bridge::ParseStreamMessage(frames.data(), r.frames.size(), &m_message);
        if (!o.ok) {
            m_log.Drop(o);
            return;
        }
        if (m_message.hasMessageNum) {
            // Messages lost on the way (a full queue at the publisher) show as a jump.
            if (m_haveMessageNum && m_message.messageNum > m_lastMessageNum &&
                m_message.messageNum - m_lastMessageNum < (std::uint64_t{1} << 32)) {
                // From 10 to 14 adds 3, for 11, 12 and 13. A number that repeats or goes back adds
                // nothing, which also keeps the unsigned difference from wrapping.
                m_lost += m_message.messageNum - m_lastMessageNum - 1;
            }
            m_haveMessageNum = true;
            // Taken over even when the number went back, so counting goes on from a restarted
            // publisher's new numbering.
            m_lastMessageNum = m_message.messageNum;
        }
        if (m_message.type != bridge::MessageType::Data) {
            ++m_events;  // events and spikes have no place in the ring's group packets
            return;
        }
        const auto now = Clock::now();
        // Must read m_lastData before it is overwritten below. Events do not move that time, so a
        // stream of events alone still counts as silent.
        if (m_heardAny && now - m_lastData >= kSilence && !m_quiet) {
            const std::chrono::duration<double> silent = now - m_lastData;
            std::fprintf(m_out, "hestral-sim: data from %s again after %.1f s\n",
                         m_options.endpoint.c_str(), silent.count());
            std::fflush(m_out);
        }
        m_heardAny = true;
        m_lastData = now;
        // The block lives in m_message, which the next message reuses. A receiver that wants to
        // keep it must copy it, as CScaleProbe does.
        take(m_message.data);
    }

    // Call it before connect. With linger at 0, closing a socket discards unsent messages, so an
    // unreachable peer cannot delay the exit. Without a server key the socket stays unencrypted.
    void Secure(zmq::socket_t& s) const {
        s.set(zmq::sockopt::linger, 0);
        if (!m_server.publicKey.empty()) {
            s.set(zmq::sockopt::curve_serverkey, m_server.publicKey);
            s.set(zmq::sockopt::curve_publickey, m_client.publicKey);
            s.set(zmq::sockopt::curve_secretkey, m_client.secretKey);
        }
    }

    void OpenData() {
        // The assignment closes the previous socket, and with it a connection ZeroMQ has given up.
        // Everything set on the old one is gone, so all options are set again, before connect.
        m_data = zmq::socket_t(m_context, zmq::socket_type::sub);
        Secure(m_data);
        // A frame above the largest block is refused by ZeroMQ itself (it drops the
        // connection), so a claimed gigabyte is never received.
        m_data.set(zmq::sockopt::maxmsgsize, bridge::kMaxFrameBytes);
        m_data.set(zmq::sockopt::rcvhwm, kReceiveQueue);
        // A SUB socket delivers nothing until it has a subscription.
        m_data.set(zmq::sockopt::subscribe, "");
        m_data.connect(m_options.endpoint);
    }

    // A reference: the caller's options must outlive this object.
    const ZmqSourceOptions& m_options;
    bridge::CurveKeys m_server;
    bridge::CurveKeys m_client;
    std::FILE* m_out;
    bool m_quiet;
    bridge::CDropLog m_log;
    // Declared before the sockets on purpose. Members are destroyed in reverse order, and ending a
    // context waits until its sockets are closed.
    zmq::context_t m_context{1};
    zmq::socket_t m_data;
    std::unique_ptr<zmq::socket_t> m_heartbeat;
    std::string m_uuid;
    Clock::time_point m_lastHeartbeat{};
    Clock::time_point m_lastData{};
    bool m_heardAny = false;
    // Tells "no number yet" from a real number 0, so the first numbered message only sets the
    // reference.
    bool m_haveMessageNum = false;
    std::uint64_t m_lastMessageNum = 0;
    std::uint64_t m_lost = 0;
    std::uint64_t m_events = 0;
    std::uint64_t m_heartbeatAnswers = 0;
    bridge::StreamMessage m_message;
};

// Feeds blocks into the live samples while they have room.
struct CFeed {
    CLiveSamples& live;
    void operator()(const bridge::DataBlock& block) { live.Add(block); }
    bool More() const { return !live.Full(); }
};

// Keeps the first blocks and their peak, to choose the front-end scale.
struct CScaleProbe {
    // Refers to the caller's list, in the stream's 0-based numbers. Empty means the default map,
    // where the channel number itself decides.
    const std::vector<std::uint32_t>& frontEnd;  // stream channels on channels 1..128
    std::vector<bridge::DataBlock> blocks;
    double peak = 0.0;
    double seconds = 0.0;
    std::size_t kept = 0;
    void operator()(const bridge::DataBlock& block) {
        const bool isFrontEnd = frontEnd.empty() ? block.channelNum < kLastFrontEnd
                                                 : std::find(frontEnd.begin(), frontEnd.end(),
                                                             block.channelNum) != frontEnd.end();
        if (isFrontEnd) {
            for (const float v : block.samples) {
                // The argument order matters: with the running peak first, std::max keeps it when
                // a sample is NaN.
                peak = std::max(peak, static_cast<double>(std::fabs(v)));
            }
            seconds = std::max(seconds, block.numSamples / block.sampleRate);
        }
        // Limits memory, not the measurement: a block that does not fit has already counted
        // towards the peak. A smaller one after it may still be kept.
        if (kept + block.samples.size() <= kMaxProbeSamples) {
            kept += block.samples.size();
            blocks.push_back(block);
        }
    }
    // Never stops a pass; that is left to the empty queue or kMessagesPerPass.
    bool More() const { return true; }
};

// Doubles the scale until the digital range holds the peak with its headroom. If twice the peak is
// three times what 0.25 uV per bit can span, the steps are 0.25, 0.5, 1, and 1 is returned. A peak
// of zero gives 0.25, and the 1e6 bound ends the loop for an infinite peak, at 1048576.
double ChooseScale(double peakUv) {
    double scale = kFinestUvPerBit;
    while (peakUv * kHeadroom > scale * kFrontEndDigMax && scale < 1e6) {
        scale *= 2;
    }
    return scale;
}

// Printed even with the quiet option. "Old blocks dropped" is l.dropped alone, whereas the running
// status line adds the unmapped blocks to its figure.
void PrintSummary(std::FILE* out, double seconds, const SimStats& s, const LiveStats& l,
                  const CNetworkSource& net) {
    std::fprintf(out,
                 "hestral-sim: stopped after %.1f s: %" PRIu64 " packets (%" PRIu64
                 " group packets), %" PRIu64 " requests handled; stream: %" PRIu64
                 " blocks, %" PRIu64 " messages lost, %" PRIu64 " gaps (%" PRIu64
                 " samples filled), %" PRIu64 " old blocks dropped, %" PRIu64
                 " bad messages dropped, %" PRIu64 " restarts, %" PRIu64 " samples clipped\n",
                 seconds, s.packets, s.groupPackets, s.requests, l.blocks, net.Lost(), l.gaps,
                 l.gapSamples, l.dropped, net.Bad(), l.restarts, l.clipped);
    std::fflush(out);
}

}  // namespace

// Must be called before the parser processes the arguments; ReadZmqOptions reads the values
// afterwards.
void AddZmqOptions(QCommandLineParser* parser) {
    parser->addOptions({
        {kZmq,
         "Plays a live network stream in the common ZeroMQ format (hestral-bridge, or another "
         "acquisition program's), e.g. tcp://rig:5556; heartbeats go to the next port.",
         "ENDPOINT"},
        {kZmqChannels,
         "The stream's channels to play, 1-based, in order (default 1-144): on channels "
         "1..128, then on the analog inputs.",
         "LIST"},
        {kZmqUv, "Front-end scale in uV per bit (default: chosen from the stream's first 100 ms).",
         "X"},
        {kZmqServerKey, "The publisher's CURVE public key file: the stream is encrypted.", "FILE"},
        {kZmqKey, "Our CURVE key pair file (default: a new pair each run).", "FILE"},
    });
}

// Turns 1-based numbers and ranges into 0-based ones: "1-3,8" gives 0, 1, 2, 7. Order and repeats
// are kept, since the position in the list decides where a channel is played. Spaces are refused.
// An empty text is an error, so callers test for it first; after a failure `out` may hold part of
// the list.
bool ParseStreamChannels(const std::string& text, std::vector<std::uint32_t>* out,
                         std::string* error) {
    out->clear();
    std::size_t pos = 0;
    // The "<=" gives a trailing comma one more, empty item, so "5," is refused. After the last
    // item pos is size + 1, which ends the loop.
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const std::size_t dash = item.find('-');
        auto number = [](const std::string& s, std::uint32_t* v) {
            // At most five digits and nothing else, so std::stoul can neither throw nor overflow.
            if (s.empty() || s.size() > 5 ||
                s.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
            *v = static_cast<std::uint32_t>(std::stoul(s));
            return *v >= 1 && *v <= bridge::kMaxChannelNum + 1;
        };
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        // A single number is read twice, making a range of one. "-5" and "3-" fail on their empty
        // half, "1-2-3" on the dash left in its second half.
        const bool ok = dash == std::string::npos ? number(item, &first) && number(item, &last)
                                                  : number(item.substr(0, dash), &first) &&
                                                        number(item.substr(dash + 1), &last);
        if (!ok || last < first) {
            *error = "--zmq-channels: \"" + item + "\" is not a channel (1..4096) or range";
            return false;
        }
        for (std::uint32_t c = first; c <= last; ++c) {
            // Tested before each push, so a range as wide as 1-4096 stops at the limit instead of
            // filling the list first.
            if (out->size() >= kLiveLanes) {
                *error = "--zmq-channels: more than 144 channels";
                return false;
            }
            out->push_back(c - 1);
        }
        pos = comma + 1;
    }
    return true;
}

// Returns true with an empty endpoint when no stream was asked for, so the caller must look at the
// endpoint to tell. On failure `o` may be partly filled.
bool ReadZmqOptions(const QCommandLineParser& parser, ZmqSourceOptions* o, std::string* error) {
    o->endpoint = parser.value(kZmq).toStdString();
    o->channels = parser.value(kZmqChannels).toStdString();
    o->serverKey = parser.value(kZmqServerKey).toStdString();
    o->clientKey = parser.value(kZmqKey).toStdString();
    const bool any = parser.isSet(kZmqChannels) || parser.isSet(kZmqUv) ||
                     parser.isSet(kZmqServerKey) || parser.isSet(kZmqKey);
    if (o->endpoint.empty()) {
        if (any) {
            *error = "the --zmq-* options need --zmq ENDPOINT";
            return false;
        }
        return true;
    }
    if (parser.isSet(kZmqUv)) {
        bool ok = false;
        o->uvPerBit = parser.value(kZmqUv).toDouble(&ok);
        // NaN would pass both range tests, hence isfinite. The lower bound also keeps a given
        // scale apart from 0, which RunZmqSimulator reads as "choose one".
        if (!ok || !std::isfinite(o->uvPerBit) || o->uvPerBit < 0.001 || o->uvPerBit > 1e5) {
            *error = "--zmq-uv-per-bit needs a scale from 0.001 to 100000 uV";
            return false;
        }
    }
    // Parsed only to report mistakes early. The options keep the text, and RunZmqSimulator parses
    // it again.
    std::vector<std::uint32_t> channels;
    if (!o->channels.empty() && !ParseStreamChannels(o->channels, &channels, error)) {
        return false;
    }
    if (!o->clientKey.empty() && o->serverKey.empty()) {
        *error = "--zmq-key needs --zmq-server-key";
        return false;
    }
    return true;
}

// Blocks until the stop signal or the duration. Returns 1 when something needed for the start
// fails, and 0 after a stop, even one that comes before any data.
int RunZmqSimulator(const ZmqSourceOptions& options, const ZmqRunOptions& run,
                    const std::atomic<int>& stopSignal, std::FILE* out, std::FILE* err) {
    std::vector<std::uint32_t> channels;
    std::string error;
    if (!options.channels.empty() && !ParseStreamChannels(options.channels, &channels, &error)) {
        std::fprintf(err, "hestral-sim: %s\n", error.c_str());
        return 1;
    }
    // The presence mutex first: publishing would remove a running publisher's objects.
    platform::CPresenceLock presence;
    if (presence.Acquire(link::kAppMutexName) != platform::PlatformError::None) {
        std::fprintf(err,
                     "hestral-sim: an acquisition application is already running (%s is "
                     "held); not starting\n",
                     link::kAppMutexName);
        return 1;
    }
    CNetworkSource net(options, out, err, run.quiet);
    if (!net.Connect(&error)) {
        std::fprintf(err, "hestral-sim: %s\n", error.c_str());
        return 1;
    }
    // The duration counts from here, so it includes the time spent waiting for a scale.
    const Clock::time_point start = Clock::now();
    auto timeUp = [&] {
        return stopSignal.load() != 0 ||
               (run.durationSeconds > 0 &&
                Clock::now() - start >= std::chrono::duration<double>(run.durationSeconds));
    };

    LiveSettings settings;
    settings.streamChannels = channels;
    settings.frontEndUvPerBit = options.uvPerBit;
    CScaleProbe probe{channels, {}, 0.0, 0.0, 0};
    if (options.uvPerBit == 0) {
        if (!run.quiet) {
            std::fprintf(out,
                         "hestral-sim: waiting for %s to choose a scale from its first 100 ms "
                         "(--zmq-uv-per-bit fixes one)\n",
                         options.endpoint.c_str());
            std::fflush(out);
        }
        Clock::time_point first{};
        while (!timeUp()) {
            net.Poll(std::chrono::milliseconds(10), probe);
            // The default time point stands for "no data yet". It is replaced before the test
            // below, which would otherwise measure from the clock's epoch and end the wait at
            // once.
            if (net.HeardAny() && first == Clock::time_point{}) {
                first = Clock::now();
            }
            if (probe.seconds >= kScaleWindowSeconds ||
                (net.HeardAny() && Clock::now() - first >= kScaleWaitLimit)) {
                break;
            }
        }
        // The shared areas are not open yet, so this exit needs no LinkClose.
        if (timeUp()) {
            std::fprintf(out, "hestral-sim: stopped before %s sent data; nothing was published\n",
                         options.endpoint.c_str());
            return 0;
        }
        settings.frontEndUvPerBit = ChooseScale(probe.peak);
    }
    // Created only now because the scale is part of its settings. Shared with the engine, which
    // reads the samples this loop adds.
    auto live = std::make_shared<CLiveSamples>(settings);
    // The blocks used for choosing the scale are played as well, so the start of the stream is not
    // lost.
    for (const bridge::DataBlock& block : probe.blocks) {
        live->Add(block);
    }
    probe.blocks.clear();

    if (const link::LinkResult opened = link::LinkOpen(1); opened != link::kLinkOk) {
        std::fprintf(err, "hestral-sim: cannot publish the shared areas (link result %u)\n",
                     link::ToCode(opened));
        return 1;
    }
    SimOptions engineOptions;
    engineOptions.seed = run.seed;
    engineOptions.chaos = run.chaos;
    engineOptions.fastChannels = run.fastChannels;
    engineOptions.live = live;
    // The addresses are fetched after LinkOpen has succeeded, and the engine works on them until
    // the loop ends.
    const SimAreas areas{link::LinkAreaData(link::kAreaReceive),
                         link::LinkAreaData(link::kAreaTransmit),
                         link::LinkAreaData(link::kAreaConfig)};
    CSimEngine engine(areas, engineOptions, [] { link::LinkSignalData(); });
    engine.PublishConfig();
    if (!run.quiet) {
        std::fprintf(out, "hestral-sim: running from %s (front-end scale %g uV per bit)\n",
                     options.endpoint.c_str(), live->FrontEndUvPerBit());
        std::fflush(out);
    }

    Clock::time_point nextStatus = Clock::now() + std::chrono::seconds(1);
    std::uint64_t packetsAtStatus = 0;
    bool silentShown = false;
    Clock::time_point lastSubscribe = Clock::now();
    CFeed feed{*live};
    while (!timeUp()) {
        net.Poll(std::chrono::milliseconds(1), feed);
        // Requests are served while the stream is silent too, so a channel change completes.
        engine.ServiceTransmitQueue();
        const std::uint64_t ready = live->ReadyTick();
        // Runs the engine only forward and only up to the tick the samples are ready for; with no
        // new data it stays where it is.
        if (ready > engine.Now()) {
            engine.RunUntil(ready);
        }
        // After RunUntil, so it reports the tick the engine has really reached.
        live->Consumed(engine.Now());
        const Clock::time_point now = Clock::now();
        // Before the first data block the silence is measured from the start, so a publisher that
        // never answers is reported and subscribed to again too.
        const bool silent = now - (net.HeardAny() ? net.LastData() : start) >= kSilence;
        if (silent && !silentShown && !run.quiet) {
            std::fprintf(out, "hestral-sim: no data from %s for 1 s\n", options.endpoint.c_str());
            std::fflush(out);
        }
        // Follows the state on each pass, so the line above appears once per silence and is armed
        // again when data returns.
        silentShown = silent;
        if (silent && now - lastSubscribe >= kResubscribe) {
            net.Reconnect();
            // Moved whether or not the attempt worked, so failures are also retried at the
            // kResubscribe pace.
            lastSubscribe = now;
        }
        if (now >= nextStatus) {
            // Outside the quiet test and independent of the stream: the alive word is refreshed
            // about once a second even when nothing is printed or received.
            platform::StoreRelease(platform::WordAt(areas.config, link::kCfgAliveOffset),
                                   link::kAliveValue);
            if (!run.quiet) {
                const std::chrono::duration<double> t = now - start;
                const LiveStats& l = live->Stats();
                std::fprintf(out,
                             "hestral-sim: %.0f s, %" PRIu64 " packets, %" PRIu64
                             " packets/s, %" PRIu64 " requests; %s: %" PRIu64 " blocks, %" PRIu64
                             " lost, %" PRIu64 " gaps, %" PRIu64 " dropped, %" PRIu64 " bad%s\n",
                             t.count(), engine.Stats().packets,
                             engine.Stats().packets - packetsAtStatus, engine.Stats().requests,
                             options.endpoint.c_str(), l.blocks, net.Lost(), l.gaps,
                             l.dropped + l.unmapped, net.Bad(), silent ? ", silent" : "");
                std::fflush(out);
            }
            packetsAtStatus = engine.Stats().packets;
            // Advances from the planned time, not from now, so small delays do not add up. After a
            // long stall the missed beats follow one per pass.
            nextStatus += std::chrono::seconds(1);
        }
    }
    const std::chrono::duration<double> ran = Clock::now() - start;
    // Copied before the areas are closed, for the summary below.
    const SimStats stats = engine.Stats();
    // Closed while the mutex is still held, so another publisher that waits for the mutex cannot
    // start while these areas are being withdrawn.
    link::LinkClose(1);
    presence.Release();
    PrintSummary(out, ran.count(), stats, live->Stats(), net);
    return 0;
}

}  // namespace vq::sim
