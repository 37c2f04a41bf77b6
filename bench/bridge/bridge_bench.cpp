// The stream over ZeroMQ with real processes on loopback: the simulator replays 128 channels
// into group 5 at 30 kS/s, hestral-bridge publishes them, and
// - BM_Subscribers/N: N subscribers in this process take every message: blocks lost, sample
//   numbers skipped, the bridge's CPU as a share of one core;
// - BM_Chain: a second simulator plays the stream (hestral-sim --zmq) into its own shared
//   memory; this process follows both rings and reports the delay the chain adds (the time
//   from a sample in the first ring to the same sample in the second) and every sample of
//   channels 1..4 that differs from the recording.
// VQ_BRIDGE_SECONDS sets the measured time of each case (default 60).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <zmq.hpp>
#include <zmq_addon.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/zmq_format.h"
#include "link/link.h"
#include "link/link_layout.h"
#include "platform/shared_area.h"
#include "platform/shared_word.h"

namespace {

using Clock = std::chrono::steady_clock;

// The recording's width, and also the number of channels that CSource waits to find in group 5
// before it starts the bridge.
constexpr int kChannels = 128;
// Exactly two periods of the 32768-step counter, so the pattern has no seam where the recording
// loops: frame 65535 has count 32767 and the next one, frame 0, has count 0.
constexpr int kFrames = 65536;  // the recording loops every 2.2 s
// 15 bits, so that a count stays non-negative in a 16-bit sample. It also sizes the table of
// arrival times in BM_Chain.
constexpr std::uint32_t kCounterMask = 32767;

// Recording channel c at frame f: channel 0 counts frames (mod 32768), so that a sample
// tells where in the recording it is; the others are a hash of that count and the channel.
std::int16_t Pattern(std::uint32_t count, std::uint32_t c) {
    if (c == 0) {
        return static_cast<std::int16_t>(count & kCounterMask);
    }
    // The count is masked here too, so a frame number (up to 65535) and a count read back from a
    // packet hash alike: frame 32769 gives the same values as frame 1.
    std::uint32_t h = (count & kCounterMask) * 2654435761u ^ (c * 40503u);
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    // The remainder is 0..60000, so the result spans -30000..30000 and fits 16 bits. The cast to
    // signed has to come before the subtraction, which would otherwise wrap for remainders below
    // 30000.
    return static_cast<std::int16_t>(static_cast<std::int32_t>(h % 60001u) - 30000);
}

// Text that is not a number reads as 0 through atoi, so an unset, non-numeric, zero or negative
// value gives 60.
int MeasuredSeconds() {
    const char* s = std::getenv("VQ_BRIDGE_SECONDS");
    return s != nullptr && std::atoi(s) > 0 ? std::atoi(s) : 60;
}

// The environment overrides the directory compiled in; a variable that is set but empty counts as
// unset.
std::string BuildDir() {
    const char* other = std::getenv("VQ_BENCH_BUILD_DIR");
    return other != nullptr && *other != '\0' ? other : VQ_BUILD_DIR;
}

// User plus system time of a process since it started, in seconds; callers subtract two readings.
// For example, 250 + 50 ticks at 100 ticks per second give 3.0. A process whose stat file cannot
// be read gives 0.
double CpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the command name in parentheses, which may itself hold spaces and
    // parentheses; only the last one reliably ends it.
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Fields are numbered from 1 as in the proc manual. The text after the name begins with field
    // 3, hence the start value; 14 is user time and 15 is system time, both in clock ticks.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        }
        if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Finds a port whose successor is free as well and returns the lower one, or 0 after 20 failed
// attempts. The sockets only probe: they are closed on return so that the bridge can bind.
int FreePortPair() {
    zmq::context_t context(1);
    for (int attempt = 0; attempt < 20; ++attempt) {
        zmq::socket_t a(context, zmq::socket_type::pub);
        zmq::socket_t b(context, zmq::socket_type::pub);
        a.set(zmq::sockopt::linger, 0);
        b.set(zmq::sockopt::linger, 0);
        a.bind("tcp://127.0.0.1:*");
        // The system chose the port, so it has to be read back: an endpoint ending in ":40123"
        // gives 40123, and 40124 is tried next.
        const std::string e = a.get(zmq::sockopt::last_endpoint);
        const int port = std::stoi(e.substr(e.rfind(':') + 1));
        try {
            b.bind("tcp://127.0.0.1:" + std::to_string(port + 1));
            return port;
        } catch (const zmq::error_t&) {
        }
    }
    return 0;
}

// The first simulator with 128 channels in group 5, and the bridge on it.
class CSource {
  public:
    // The order matters: the recording must exist before the simulator starts, the link must be
    // open before channels can be moved, and the group is filled before the bridge starts. Running
    // out of time raises no error; a group that stayed too small shows in GroupCount().
    explicit CSource(const std::string& scope) : m_scope(scope) {
        const std::string raw = m_folder.path().toStdString() + "/pattern.raw";
        {
            std::vector<std::int16_t> frames(std::size_t{kFrames} * kChannels);
            for (std::uint32_t f = 0; f < kFrames; ++f) {
                for (std::uint32_t c = 0; c < kChannels; ++c) {
                    frames[std::size_t{f} * kChannels + c] = Pattern(f, c);
                }
            }
            // The enclosing block closes the file, and so flushes it, before the simulator is told
            // to read it, and frees the 16 MiB of frames as well.
            std::ofstream out(raw, std::ios::binary);
            out.write(reinterpret_cast<const char*>(frames.data()),
                      static_cast<std::streamsize>(frames.size() * sizeof(std::int16_t)));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VQ_IPC_SCOPE", QString::fromStdString(scope));
        // The children get the scope through `env`; this process needs it too, because the link
        // calls below run here.
        setenv("VQ_IPC_SCOPE", scope.c_str(), 1);
        m_sim.setProcessEnvironment(env);
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QString::fromStdString(BuildDir() + "/sim/hestral-sim"),
                    {"--quiet", "--replay", QString::fromStdString(raw), "--raw-rate", "30000",
                     "--raw-channels", QString::number(kChannels), "--raw-uv-per-bit", "0.25"});
        m_sim.waitForStarted(5000);
        // One deadline for both waits below: if opening the link takes 9 s, the group has 1 s left
        // to fill.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (vq::link::LinkOpen(0) != vq::link::kLinkOk && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Every channel that can move into group 5 (all but channel 13), and channel 129.
        for (std::uint32_t c = 1; c <= 129; ++c) {
            // 1..129 without 13 makes 128 channels, just the count the loop below waits for.
            vq::link::LinkSetChannelSampling(c, 2, 5);
        }
        std::uint32_t count = 0;
        std::array<std::uint32_t, vq::link::kGroupListCapacity> list{};
        while (Clock::now() < until) {
            vq::link::LinkGetGroupList(1, 5, &count, list.data());
            if (count >= kChannels) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_groupCount = count;
        m_port = FreePortPair();
        m_bridge.setProcessEnvironment(env);
        m_bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bridge.start(QString::fromStdString(BuildDir() + "/bridge/hestral-bridge"),
                       {"--quiet", "--bind", QString::fromStdString(Endpoint())});
        m_bridge.waitForStarted(5000);
        // waitForStarted only tells that the process runs, not that it has bound its endpoint;
        // this pause gives it time to do so.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Stops the bridge before the simulator that feeds it. Each is asked to end first and killed
    // only if it is still there after 5 s.
    ~CSource() {
        vq::link::LinkClose(0);
        for (QProcess* p : {&m_bridge, &m_sim}) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    std::string Endpoint() const { return "tcp://127.0.0.1:" + std::to_string(m_port); }
    qint64 BridgePid() const { return m_bridge.processId(); }
    std::uint32_t GroupCount() const { return m_groupCount; }

  private:
    std::string m_scope;
    // Declared before the processes, so it is destroyed after them and the recording is not
    // removed while the simulator may still be reading it.
    QTemporaryDir m_folder;
    QProcess m_sim;
    QProcess m_bridge;
    int m_port = 0;
    std::uint32_t m_groupCount = 0;
};

// One subscriber's tally. Message numbers reveal lost messages over the whole stream, while sample
// numbers reveal gaps within each channel; the two are counted independently.
struct SubscriberState {
    bool haveMessage = false;
    std::uint64_t lastMessage = 0;
    std::uint64_t lost = 0;
    std::uint64_t blocks = 0;
    std::uint64_t bad = 0;
    std::map<std::uint32_t, std::int64_t> next;  // channel -> sample_num expected
    std::uint64_t skipped = 0;                   // sample numbers skipped
};

// A single thread serves all the subscribers in turn, so their sockets need deep queues and each
// gets a bounded share of every round. The counters for lost, skipped and bad are sums over all
// subscribers, not averages.
void BM_Subscribers(benchmark::State& state) {
    const int subscribers = static_cast<int>(state.range(0));
    const std::string scope = "bridgebench" + std::to_string(getpid());
    for (auto _ : state) {
        CSource source(scope);
        zmq::context_t context(2);
        std::vector<zmq::socket_t> subs;
        std::vector<SubscriberState> st(static_cast<std::size_t>(subscribers));
        std::vector<zmq::pollitem_t> items;
        for (int i = 0; i < subscribers; ++i) {
            subs.emplace_back(context, zmq::socket_type::sub);
            // Must be set before connect, since it applies only to connections made afterwards.
            // The depth lets messages wait while the thread is busy with other subscribers.
            subs.back().set(zmq::sockopt::rcvhwm, 200000);
            subs.back().set(zmq::sockopt::subscribe, "");
            subs.back().connect(source.Endpoint());
        }
        for (auto& s : subs) {
            items.push_back(zmq::pollitem_t{s.handle(), 0, ZMQ_POLLIN, 0});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every one connected
        // Read only after everyone has connected, so that the bridge's start-up is not charged to
        // the measured time.
        const double cpu0 = CpuSeconds(source.BridgePid());
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(MeasuredSeconds());
        vq::bridge::StreamMessage msg;
        std::vector<zmq::message_t> frames;
        while (Clock::now() < end) {
            // Serves only as a wait of at most 10 ms; the loop below tries every socket, whichever
            // one became ready.
            zmq::poll(items.data(), items.size(), std::chrono::milliseconds(10));
            for (std::size_t i = 0; i < subs.size(); ++i) {
                // The limit keeps one busy subscriber from holding up the others and the check of
                // the end time.
                for (int k = 0; k < 1000; ++k) {
                    frames.clear();
                    if (!zmq::recv_multipart(subs[i], std::back_inserter(frames),
                                             zmq::recv_flags::dontwait)) {
                        break;
                    }
                    std::array<vq::bridge::Frame, 3> f{};
                    // `f` only points into `frames`, so the received parts must stay alive until
                    // the message has been parsed and used.
                    for (std::size_t j = 0; j < std::min<std::size_t>(3, frames.size()); ++j) {
                        f[j] = {frames[j].data(), frames[j].size()};
                    }
                    SubscriberState& s = st[i];
                    if (!vq::bridge::ParseStreamMessage(f.data(), frames.size(), &msg).ok) {
                        ++s.bad;
                        continue;
                    }
                    // Checked before the type, since messages other than data carry numbers too.
                    // After 10, a 14 adds 3. The first message only sets the starting point, so
                    // joining late is not counted as loss.
                    if (s.haveMessage && msg.messageNum != s.lastMessage + 1) {
                        s.lost += msg.messageNum - s.lastMessage - 1;
                    }
                    s.haveMessage = true;
                    s.lastMessage = msg.messageNum;
                    if (msg.type != vq::bridge::MessageType::Data) {
                        continue;
                    }
                    ++s.blocks;
                    auto it = s.next.find(msg.data.channelNum);
                    // A block at 1000 with 30 samples makes 1030 the expected number; if the next
                    // starts at 1060, 30 are added. A step backwards adds nothing, and a channel's
                    // first block has nothing to compare with.
                    if (it != s.next.end() && msg.data.sampleNum != it->second) {
                        s.skipped += static_cast<std::uint64_t>(
                            std::max<std::int64_t>(0, msg.data.sampleNum - it->second));
                    }
                    s.next[msg.data.channelNum] = msg.data.sampleNum + msg.data.numSamples;
                }
            }
        }
        // The time that really passed, as the last round can run beyond `end`; the CPU time is
        // read right after it to cover the same span.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds(source.BridgePid()) - cpu0;
        std::uint64_t lost = 0;
        std::uint64_t skipped = 0;
        std::uint64_t blocks = 0;
        std::uint64_t bad = 0;
        for (const SubscriberState& s : st) {
            lost += s.lost;
            skipped += s.skipped;
            blocks += s.blocks;
            bad += s.bad;
        }
        state.counters["group5_channels"] = source.GroupCount();
        state.counters["blocks_per_s_each"] = static_cast<double>(blocks) / subscribers / seconds;
        state.counters["blocks_lost"] = static_cast<double>(lost);
        state.counters["samples_skipped"] = static_cast<double>(skipped);
        state.counters["bad_messages"] = static_cast<double>(bad);
        state.counters["bridge_cpu_pct"] = 100.0 * cpu / seconds;
    }
}

// Follows a receive ring mapped here directly (the second simulator's, in another scope).
class CRingFollower {
  public:
    // Changes the scope of the whole process, so a caller that goes on using another scope must
    // set it back. Retries for up to 10 s because the simulator may not have created its memory
    // yet, then starts at the current head, so only packets written from then on are followed.
    explicit CRingFollower(const std::string& scope) {
        setenv("VQ_IPC_SCOPE", scope.c_str(), 1);
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!m_area.IsValid() && Clock::now() < until) {
            m_area =
                vq::platform::CSharedArea::Attach(vq::link::kReceiveName, vq::link::kReceiveSize,
                                                  vq::platform::CSharedArea::Access::ReadOnly);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_area.IsValid()) {
            m_wrap = Word(vq::link::kRecvHeadWrapOffset);
            m_index = Word(vq::link::kRecvHeadIndexOffset);
        }
    }
    bool Valid() const { return m_area.IsValid(); }
    // Calls `take(packet)` for each packet up to the writer's head.
    template <class Take>
    void Follow(Take&& take) {
        const std::uint32_t index = Word(vq::link::kRecvHeadIndexOffset);
        const std::uint32_t wrap = Word(vq::link::kRecvHeadWrapOffset);
        // Being one wrap behind is normal when the writer has just passed the end of the ring. At
        // two or more, for example 4 against 6, unread packets have been overwritten, so they are
        // skipped.
        if (wrap - m_wrap > 1 || index > vq::link::kRingLastStart) {
            m_wrap = wrap;  // far behind: start again at the head
            m_index = index;
            return;
        }
        // While a wrap behind, it reads on to the end of the ring whatever `index` is; once the
        // wraps agree, it stops at `index`.
        while ((m_wrap != wrap || m_index < index) && m_index <= vq::link::kRingLastStart) {
            // Positions count 32-bit words, hence the factor 4. `take` gets a pointer into the
            // shared memory, not a copy, so it must be done with the packet when it returns.
            const auto* p = reinterpret_cast<const vq::link::PacketHeader*>(
                m_area.Data() + vq::link::kRingOffset + std::size_t{m_index} * 4);
            take(p);
            m_index += vq::link::PacketWords(*p);
            // No packet starts beyond kRingLastStart, so passing it means that the next one is at
            // the start of the ring.
            if (m_index > vq::link::kRingLastStart) {
                m_index = 0;
                ++m_wrap;
            }
        }
    }

  private:
    // Acquire, so that the packet reads that follow cannot move ahead of reading the head.
    std::uint32_t Word(std::size_t offset) const {
        return vq::platform::LoadAcquire(vq::platform::WordAt(m_area.Data(), offset));
    }
    vq::platform::CSharedArea m_area;
    std::uint32_t m_wrap = 0;
    std::uint32_t m_index = 0;
};

// Channel 0 carries the frame count, which identifies a sample in both rings. The time a count is
// seen in the first ring is stored, then looked up when the same count turns up in the second.
void BM_Chain(benchmark::State& state) {
    const std::string scopeA = "bridgechainA" + std::to_string(getpid());
    const std::string scopeB = "bridgechainB" + std::to_string(getpid());
    for (auto _ : state) {
        CSource source(scopeA);
        QProcess sim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VQ_IPC_SCOPE", QString::fromStdString(scopeB));
        sim.setProcessEnvironment(env);
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QString::fromStdString(BuildDir() + "/sim/hestral-sim"),
                  {"--quiet", "--zmq", QString::fromStdString(source.Endpoint()),
                   "--zmq-uv-per-bit", "0.25"});
        sim.waitForStarted(5000);
        CRingFollower ringB(scopeB);
        // The follower's constructor switched this process to the second scope; the link calls
        // below belong to the first.
        setenv("VQ_IPC_SCOPE", scopeA.c_str(), 1);
        vq::link::LinkResetReadPosition();
        // Indexed by the count, so an entry is reused every 32768 / 30000 = 1.09 s. A default time
        // means that the count has not been seen yet.
        std::array<Clock::time_point, kCounterMask + 1> seenA{};
        std::vector<double> delays;
        std::uint64_t compared = 0;
        std::uint64_t differing = 0;
        const auto start = Clock::now();
        const auto end = start + std::chrono::seconds(MeasuredSeconds());
        while (ringB.Valid() && Clock::now() < end) {
            // One time stamp for the whole pass, so delays are only as fine as the loop's period.
            // The first ring is read before the second, so a sample found in both in the same pass
            // counts as 0 ms.
            const auto now = Clock::now();
            std::int32_t level = 0;
            std::uint32_t fresh = 0;
            if (vq::link::LinkCheckForData(&level, &fresh) == vq::link::kLinkOk) {
                for (std::uint32_t i = 0; i < fresh; ++i) {
                    const vq::link::PacketHeader* p = vq::link::LinkNextPacket();
                    std::int16_t v = 0;
                    if (p != nullptr && p->chid == 0 && p->type == 5 &&
                        vq::link::GroupPacketSample(p, 0, &v)) {
                        seenA[static_cast<std::uint16_t>(v) & kCounterMask] = now;
                    }
                }
            }
            // The second simulator keeps its start-up map: channels 1..4 in group 5.
            ringB.Follow([&](const vq::link::PacketHeader* p) {
                std::int16_t v = 0;
                if (p->chid != 0 || p->type != 5 || !vq::link::GroupPacketSample(p, 0, &v)) {
                    return;
                }
                // Through the unsigned 16-bit type, so that a negative sample is not sign-extended
                // into a huge count.
                const auto count = static_cast<std::uint32_t>(static_cast<std::uint16_t>(v));
                const Clock::time_point a = seenA[count & kCounterMask];
                // The limit lies well below the counter's period of 1.09 s, so a stamp left from
                // the previous round is not taken for this sample's.
                if (a != Clock::time_point{} && now - a < std::chrono::milliseconds(500)) {
                    delays.push_back(std::chrono::duration<double, std::milli>(now - a).count());
                }
                // Position 0 supplied the count; positions 1..3 are computed anew from it and
                // compared, three samples per packet.
                for (std::uint32_t c = 1; c < 4; ++c) {
                    std::int16_t s = 0;
                    vq::link::GroupPacketSample(p, c, &s);
                    ++compared;
                    differing += s != Pattern(count, c);
                }
            });
            // Sets how finely arrivals are timed without keeping a core busy.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        sim.terminate();
        sim.waitForFinished(5000);
        std::sort(delays.begin(), delays.end());
        // The value at rank q of the sorted delays, rounded down: of 101 delays, 0.95 picks index
        // 95. -1 marks a run in which no delay could be measured.
        auto at = [&](double q) {
            return delays.empty() ? -1.0
                                  : delays[static_cast<std::size_t>(q * (delays.size() - 1))];
        };
        state.counters["delay_ms_median"] = at(0.5);
        state.counters["delay_ms_p95"] = at(0.95);
        state.counters["delay_ms_max"] = at(1.0);
        state.counters["samples_compared"] = static_cast<double>(compared);
        state.counters["samples_differing"] = static_cast<double>(differing);
    }
}

}  // namespace

// One iteration each, because an iteration already runs for the configured time and starts its own
// processes; otherwise the library would choose the number of repetitions itself.
BENCHMARK(BM_Subscribers)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Chain)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
