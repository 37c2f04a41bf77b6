// From the ring to the screen: how long a step of the signal takes to show, and how often the
// screen changes. The simulator (the publisher) replays a recording of pulses; the oscilloscope
// runs under an X server (Xvfb) that keeps its framebuffer in a file, which this program maps
// and reads in place every 0.2 ms, and it reads the ring's header the same way to see when each
// pulse's first packet is published.
//
// Latency/<mode>: per pulse, the time from the publication of its first packet to the first
// pixel it changes on the screen; median, 90th and 99th percentile and the largest, in ms.
// The pixels a pulse can change are those that stay still while the signal is flat (learnt
// over 2.5 s before the first pulse, longer than a sweep), in the columns where the trace is.
// FrameRate/<mode>: the screen's changes per second with the simulated signals (the whole
// framebuffer compared every millisecond).
// VQ_LATENCY_SECONDS sets the measured time per case (default 50); VQ_BENCH_BUILD_DIR runs
// another build's programs; VQ_LATENCY_DEBUG prints what was found on the screen and every
// latency.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/e2e/scope_run.h"
#include "link/link_layout.h"
#include "platform/shared_area.h"

namespace {

using Clock = std::chrono::steady_clock;
using vq::bench::CScopeRun;
using vq::bench::RunOptions;

constexpr std::uint32_t kRate = 30000;
constexpr std::uint32_t kQuietTicks = 7 * kRate;   // before the first pulse
constexpr std::uint32_t kPulsePeriodTicks = 8100;  // 270 ms: a new place on every sweep
constexpr std::uint32_t kPulseTicks = 1500;  // 50 ms: longer than a frame and a 1 ms/DIV screen
constexpr std::int16_t kPulseLevel = 1200;   // 300 uV: three divisions up at the default range
constexpr auto kPoll = std::chrono::microseconds(200);
constexpr const char* kScreen = "800x700x24";

int MeasureSeconds() {
    const char* env = std::getenv("VQ_LATENCY_SECONDS");
    return env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 50;
}

// A raw 16-bit recording of one channel: silence, then pulses.
void WritePulses(const std::string& path, std::uint32_t seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds) * kRate, 0);
    for (std::size_t t = kQuietTicks; t + kPulseTicks < samples.size(); t += kPulsePeriodTicks) {
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(t), kPulseTicks, kPulseLevel);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
}

// The X server's framebuffer file (XWD: a big-endian header, a colour map, the pixels),
// mapped read-only.
class CFramebuffer {
  public:
    explicit CFramebuffer(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size < 100) {
            return;
        }
        m_size = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, m_fd, 0);
        if (map == MAP_FAILED) {
            return;
        }
        m_base = static_cast<const std::uint8_t*>(map);
        auto field = [this](int i) {
            const std::uint8_t* b = m_base + 4 * i;
            return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                   static_cast<std::uint32_t>(b[2]) << 8 | b[3];
        };
        const std::uint64_t offset = field(0) + 12ull * field(19);  // header, colour map
        m_width = field(4);
        m_height = field(5);
        m_stride = field(12);
        const std::uint32_t bits = field(11);
        if (bits != 32 || offset + std::uint64_t{m_stride} * m_height > m_size ||
            m_stride < 4ull * m_width) {
            m_width = m_height = 0;
            return;
        }
        m_pixels = m_base + offset;
    }
    ~CFramebuffer() {
        if (m_base != nullptr) {
            ::munmap(const_cast<std::uint8_t*>(m_base), m_size);
        }
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    CFramebuffer(const CFramebuffer&) = delete;
    CFramebuffer& operator=(const CFramebuffer&) = delete;

    bool Valid() const { return m_pixels != nullptr; }
    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }
    std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) const {
        std::uint32_t v = 0;
        std::memcpy(&v, m_pixels + std::size_t{y} * m_stride + 4ull * x, 4);
        return v & 0xFFFFFF;
    }
    // Rows [y0, y1) of columns [x0, x1) into `out`.
    void Copy(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1,
              std::vector<std::uint32_t>* out) const {
        out->resize(std::size_t{x1 - x0} * (y1 - y0));
        for (std::uint32_t y = y0; y < y1; ++y) {
            std::memcpy(out->data() + std::size_t{y - y0} * (x1 - x0),
                        m_pixels + std::size_t{y} * m_stride + 4ull * x0, 4ull * (x1 - x0));
        }
        for (std::uint32_t& v : *out) {
            v &= 0xFFFFFF;  // the padding byte is no colour
        }
    }

  private:
    int m_fd = -1;
    std::size_t m_size = 0;
    const std::uint8_t* m_base = nullptr;
    const std::uint8_t* m_pixels = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_stride = 0;
};

// Sleeps until `next`, then moves it on by one poll period (skipping periods already gone).
void WaitPoll(Clock::time_point* next) {
    std::this_thread::sleep_until(*next);
    const auto now = Clock::now();
    *next += kPoll;
    if (*next < now) {
        *next = now + kPoll;
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

struct Setup {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CScopeRun> run;
    std::unique_ptr<CFramebuffer> fb;
};

// A case: the oscilloscope's settings, and what the simulator streams besides the pulses.
struct Case {
    std::string script;  // automation commands after start-up
    QString calls = {};  // remote calls once it runs (oscilloscope-ctl's form, ';')
    bool rig = false;    // the simulator as a many-channel rig (scope_run.h)
    const char* screen = kScreen;
    // The trace's colour (0: the one the flat picture shows most of in a row), and the part
    // of the screen where the pulses are looked for (all of it when empty): with other
    // channels' signals on the screen, the pulses' channel's own place.
    std::uint32_t traceColour = 0;
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Only the rows above the first flat line of the trace's colour across that part (the
    // pulses' channel's strip, upwards from its zero line; the strips below are others').
    bool aboveFlatLine = false;
    QString profile = {};  // more of the oscilloscope's profile (scope_run.h)
};

bool Start(benchmark::State& state, const Case& c, bool pulses, Setup* setup) {
    setup->dir = std::make_unique<QTemporaryDir>();
    RunOptions options;
    options.speed = 1;
    options.script = QString::fromStdString(c.script);
    options.underX = true;
    options.screen = c.screen;
    options.framebufferDir = setup->dir->path();
    options.remote = !c.calls.isEmpty();
    options.profile = c.profile;
    vq::bench::PickCores(&options.simCore, &options.scopeCore);
    if (pulses) {
        const std::string recording = setup->dir->filePath("pulses.raw").toStdString();
        WritePulses(recording, 7 + MeasureSeconds() + 10);
        options.simArgs = {"--replay",         QString::fromStdString(recording),
                           "--raw-rate",       "30000",
                           "--raw-channels",   "1",
                           "--raw-uv-per-bit", "0.25"};
    }
    if (c.rig) {
        options.simArgs += vq::bench::RigSimArgs();
    }
    setup->run = std::make_unique<CScopeRun>(options);
    if (!setup->run->Started()) {
        state.SkipWithError("the simulator or the oscilloscope did not start");
        return false;
    }
    if (c.rig && !vq::bench::SetUpRig(*setup->run)) {
        state.SkipWithError("the rig's analog inputs could not be moved");
        return false;
    }
    std::string error;
    if (!c.calls.isEmpty() && !setup->run->Calls(c.calls, &error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    setup->fb = std::make_unique<CFramebuffer>(
        QDir(setup->dir->path()).filePath("Xvfb_screen0").toStdString());
    if (!setup->fb->Valid()) {
        state.SkipWithError("no 32-bit framebuffer file from Xvfb (-fbdir)");
        return false;
    }
    return true;
}

void Latency(benchmark::State& state, Case c) {
    for (auto _ : state) {
        Setup setup;
        if (!Start(state, c, true, &setup)) {
            return;
        }
        // The ring's header, for the time stamp of the latest packet.
        qputenv("VQ_IPC_SCOPE", setup.run->IpcScope().toUtf8());
        vq::platform::CSharedArea ring;
        for (int i = 0; i < 50 && !ring.IsValid(); ++i) {
            ring = vq::platform::CSharedArea::Attach(vq::link::kReceiveName, 64,
                                                     vq::platform::CSharedArea::Access::ReadOnly);
            if (!ring.IsValid()) {
                QThread::msleep(100);
            }
        }
        if (!ring.IsValid()) {
            state.SkipWithError("cannot attach the receive ring");
            return;
        }
        auto lastStamp = [&ring] {
            return __atomic_load_n(
                reinterpret_cast<const std::uint32_t*>(ring.Data() + vq::link::kRecvLastTimeOffset),
                __ATOMIC_ACQUIRE);
        };
        const CFramebuffer& fb = *setup.fb;
        const std::uint32_t w = fb.Width();
        const std::uint32_t h = fb.Height();
        // Learn what moves while the signal is flat (from 4 s to 6.5 s of the recording).
        Clock::time_point next = Clock::now();
        while (lastStamp() < 4 * kRate) {
            setup.run->Drain();
            WaitPoll(&next);
        }
        std::vector<std::uint32_t> base;
        std::vector<std::uint32_t> now;
        fb.Copy(0, w, 0, h, &base);
        std::vector<std::uint8_t> busy(std::size_t{w} * h, 0);
        while (lastStamp() < kQuietTicks - kRate / 2) {
            fb.Copy(0, w, 0, h, &now);
            for (std::size_t i = 0; i < now.size(); ++i) {
                busy[i] |= static_cast<std::uint8_t>(now[i] != base[i]);
            }
            setup.run->Drain();
            WaitPoll(&next);
        }
        fb.Copy(0, w, 0, h, &base);
        // The trace's colour: the colour, no grey, that one row has most of (the flat trace
        // across the display, drawn whole or point by point).
        std::uint32_t trace = c.traceColour;
        std::uint32_t found = 0;
        std::uint32_t longest = 0;
        for (std::uint32_t y = 0; trace == 0 && y < h; ++y) {
            std::vector<std::uint32_t> row(base.begin() + std::ptrdiff_t{y} * w,
                                           base.begin() + std::ptrdiff_t{y + 1} * w);
            std::erase_if(row, [](std::uint32_t c) {
                return (c >> 16) == ((c >> 8) & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
            });
            std::sort(row.begin(), row.end());
            for (std::size_t i = 0; i < row.size();) {
                std::size_t j = i;
                while (j < row.size() && row[j] == row[i]) {
                    ++j;
                }
                if (j - i > longest) {
                    longest = static_cast<std::uint32_t>(j - i);
                    found = row[i];
                }
                i = j;
            }
        }
        trace = trace == 0 ? found : trace;
        const bool whole = c.x1 <= c.x0 || c.y1 <= c.y0;
        std::uint32_t y1 = std::min(c.y1, h);
        for (std::uint32_t y = c.y0; !whole && c.aboveFlatLine && y < y1; ++y) {
            std::uint32_t run = 0;
            for (std::uint32_t x = c.x0; x < std::min(c.x1, w); ++x) {
                run += base[std::size_t{y} * w + x] == trace ? 1 : 0;
            }
            if (run * 10 >= (c.x1 - c.x0) * 9) {
                y1 = y;
            }
        }
        // A pixel a pulse drew: of the trace's colour where the flat picture has another.
        auto changed = [&](std::uint32_t x, std::uint32_t y) {
            if (!whole && (x < c.x0 || x >= c.x1 || y < c.y0 || y >= y1)) {
                return false;
            }
            const std::size_t i = std::size_t{y} * w + x;
            return busy[i] == 0 && base[i] != trace && fb.Pixel(x, y) == trace;
        };
        // The first pulse shows where pulses are drawn: a line from the trace up to the top of
        // the display. A few rows across it are then enough to see each pulse arrive.
        std::uint32_t pulse = kQuietTicks;
        std::uint32_t top = h;
        std::uint32_t bottom = 0;
        for (int tries = 0; tries < 5 && bottom < top + 8; ++tries, pulse += kPulsePeriodTicks) {
            while (lastStamp() < pulse) {
                setup.run->Drain();
                WaitPoll(&next);
            }
            const Clock::time_point first = Clock::now();
            while (Clock::now() - first < std::chrono::milliseconds(100)) {
                for (std::uint32_t y = 0; y < h; ++y) {
                    for (std::uint32_t x = 0; x < w; ++x) {
                        if (changed(x, y)) {
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                        }
                    }
                }
                setup.run->Drain();
                WaitPoll(&next);
            }
        }
        pulse -= kPulsePeriodTicks;
        if (std::getenv("VQ_LATENCY_DEBUG") != nullptr) {
            std::fprintf(stderr,
                         "trace colour %06x (run %u), pulses between rows %u and %u, busy %ld\n",
                         trace, longest, top, bottom,
                         static_cast<long>(std::count(busy.begin(), busy.end(), 1)));
        }
        if (bottom < top + 8) {
            state.SkipWithError("the first pulse did not show");
            return;
        }
        // The pulse's level (drawn in every mode) and rows across its edges.
        const std::vector<std::uint32_t> rows = {top, top + 1, top + (bottom - top) / 4,
                                                 top + (bottom - top) / 2,
                                                 top + 3 * (bottom - top) / 4};
        // Pixels of those rows that differ from the flat picture now; a pulse turns new ones on.
        std::vector<std::uint8_t> on(rows.size() * w, 0);
        auto scan = [&] {
            bool fresh = false;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    const bool differs = changed(x, rows[r]);
                    fresh = fresh || (differs && on[r * w + x] == 0);
                    on[r * w + x] = static_cast<std::uint8_t>(differs);
                }
            }
            return fresh;
        };
        std::vector<double> latencies;
        pulse += kPulsePeriodTicks;
        scan();
        const auto end = Clock::now() + std::chrono::seconds(MeasureSeconds());
        while (Clock::now() < end) {
            // Wait for the pulse's first packet, keeping up with what the picture shows.
            while (lastStamp() < pulse && Clock::now() < end) {
                scan();
                setup.run->Drain();
                WaitPoll(&next);
            }
            if (Clock::now() >= end) {
                break;
            }
            const Clock::time_point published = Clock::now();
            while (Clock::now() - published < std::chrono::milliseconds(200)) {
                if (scan()) {
                    latencies.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - published)
                            .count());
                    break;
                }
                WaitPoll(&next);
            }
            pulse += kPulsePeriodTicks;
        }
        if (std::getenv("VQ_LATENCY_DEBUG") != nullptr) {
            for (const double l : latencies) {
                std::fprintf(stderr, "%.1f ", l);
            }
            std::fprintf(stderr, "\n");
        }
        state.SetIterationTime(static_cast<double>(MeasureSeconds()));
        state.counters["pulses"] =
            static_cast<double>((pulse - kQuietTicks) / kPulsePeriodTicks - 1);
        state.counters["seen"] = static_cast<double>(latencies.size());
        state.counters["median_ms"] = Percentile(latencies, 0.5);
        state.counters["p90_ms"] = Percentile(latencies, 0.9);
        state.counters["p99_ms"] = Percentile(latencies, 0.99);
        state.counters["max_ms"] = Percentile(latencies, 1.0);
        state.counters["overruns"] = setup.run->Stats().overruns;
    }
}

void FrameRate(benchmark::State& state, Case c) {
    for (auto _ : state) {
        Setup setup;
        if (!Start(state, c, false, &setup)) {
            return;
        }
        setup.run->Pump(4000);  // the settings in place
        const CFramebuffer& fb = *setup.fb;
        std::vector<std::uint32_t> last;
        std::vector<std::uint32_t> now;
        fb.Copy(0, fb.Width(), 0, fb.Height(), &last);
        const int seconds = std::max(5, MeasureSeconds() / 5);
        int changes = 0;
        // Every millisecond: a frame lasts 16.7 ms at 60 Hz.
        Clock::time_point next = Clock::now();
        const auto end = next + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            fb.Copy(0, fb.Width(), 0, fb.Height(), &now);
            if (now != last) {
                ++changes;
                last.swap(now);
            }
            setup.run->Drain();
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        state.SetIterationTime(seconds);
        state.counters["updates_per_s"] = static_cast<double>(changes) / seconds;
        state.counters["overruns"] = setup.run->Stats().overruns;
    }
}

void Register() {
    struct Mode {
        const char* name;
        const char* script;  // automation commands after start-up
    };
    // The default is a 201 ms/DIV sweep.
    const Mode modes[] = {{"sweep_201ms", ""},
                          {"sweep_200ms", "1500:text:1010=200"},
                          {"scroll_1ms", "1500:text:1010=1;2000:scroll"}};
    for (const Mode& m : modes) {
        benchmark::RegisterBenchmark((std::string("Latency/") + m.name).c_str(), Latency,
                                     Case{m.script})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    for (const Mode& m : modes) {
        benchmark::RegisterBenchmark((std::string("FrameRate/") + m.name).c_str(), FrameRate,
                                     Case{m.script})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    // The channel overview on the many-channel rig, the pulses on channel 1, whose strip is the
    // first of the first of four columns of the 1600 x 1000 window at the screen's top left
    // (its trace part from x = 124 on, 275 wide), drawn in the electrode channels' colour.
    const struct {
        const char* name;
        const char* settings;
    } overview[] = {{"overview_sweep_1s", "Layout=1\nColumns=4"},
                    {"overview_scroll_1s", "Layout=1\nColumns=4\nScroll=true"}};
    for (const auto& o : overview) {
        Case c{""};
        c.rig = true;
        c.screen = "1920x1200x24";
        c.profile = vq::bench::OverviewProfile(o.settings);
        c.traceColour = 0x33DD55;
        c.x0 = 134;
        c.x1 = 390;
        c.y0 = 0;
        c.y1 = 400;
        c.aboveFlatLine = true;
        benchmark::RegisterBenchmark((std::string("Latency/") + o.name).c_str(), Latency, c)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
