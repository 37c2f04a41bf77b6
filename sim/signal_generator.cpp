#include "sim/signal_generator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <tuple>

// The block loops are worth running four ticks at a time where the processor can.
// Not under ThreadSanitizer: its runtime is not ready when the clones' resolver runs at load.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(__SANITIZE_THREAD__)
#define VQ_SIM_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VQ_SIM_SIMD_CLONES
#endif

namespace vq::sim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPow32 = 4294967296.0;
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// Sine of a 32-bit phase (2^32 = one turn) from a table with linear interpolation: cheap,
// and identical in every process that runs this code.
class CSineTable {
  public:
    static constexpr int kBits = 10;
    static constexpr int kSize = 1 << kBits;
    static constexpr int kFracBits = 32 - kBits;

    CSineTable() {
        std::array<double, kSize + 1> values{};
        for (int i = 0; i <= kSize; ++i) {
            values[i] = std::sin(2.0 * kPi * i / kSize);
        }
        // Each entry with its step to the next, side by side: one load pair per lookup, and
        // the same difference as computed at the lookup.
        for (int i = 0; i < kSize; ++i) {
            m_entries[i] = {values[i], values[i + 1] - values[i]};
        }
    }
    [[gnu::always_inline]] double operator()(std::uint32_t phase) const {
        const std::uint32_t i = phase >> kFracBits;
        const double frac = static_cast<double>(phase & ((1u << kFracBits) - 1)) /
                            static_cast<double>(1u << kFracBits);
        const Entry& e = m_entries[i];
        return e.value + e.step * frac;
    }

  private:
    struct Entry {
        double value;
        double step;
    };
    std::array<Entry, kSize> m_entries{};
};

const CSineTable& Sine() {
    static const CSineTable table;
    return table;
}

std::uint32_t PhaseIncrement(double hz) {
    return static_cast<std::uint32_t>(std::llround(hz / kTicksPerSecond * kTwoPow32));
}

// Phase of an oscillation at tick n: exact modulo one turn (unsigned arithmetic wraps).
std::uint32_t PhaseAt(std::uint32_t start, std::uint32_t increment, std::uint64_t n) {
    return start + static_cast<std::uint32_t>(n * increment);
}

const std::uint32_t kThetaInc = PhaseIncrement(8.0);
const std::uint32_t kGammaInc = PhaseIncrement(40.0);
const std::uint32_t kHumInc = PhaseIncrement(60.0);
const std::uint32_t kSlowInc = PhaseIncrement(0.15);
constexpr std::uint32_t kQuarterTurn = 1u << 30;

// A short low-pass (about 3 kHz) that turns white noise into band-limited noise.
constexpr std::array<std::int32_t, CSignalGenerator::kNoiseTaps> kNoiseTapWeights = {1, 2, 3, 4,
                                                                                     4, 3, 2, 1};
// RMS of the filter's output for the white input below (variance 1/3): sqrt(sum of w^2 / 3).
const double kNoiseFilterRms = std::sqrt(60.0 / 3.0);

// A fraction of a turn (may be negative) as a 32-bit phase.
std::uint32_t Turns(double fraction) {
    return static_cast<std::uint32_t>(
        static_cast<std::int64_t>(std::llround(fraction * kTwoPow32)));
}

// Roughly normal, zero mean, variance 1/3: the sum of four 16-bit uniforms of one hash, in
// units of 2^-16.
[[gnu::always_inline]] inline std::int32_t WhiteNoiseUnits(std::uint64_t key, std::uint64_t m) {
    const std::uint64_t h = MixBits(key + m * kGolden);
    const std::uint64_t sum =
        (h & 0xFFFF) + ((h >> 16) & 0xFFFF) + ((h >> 32) & 0xFFFF) + (h >> 48);
    return static_cast<std::int32_t>(sum) - (2 << 16);
}

double WhiteNoise(std::uint64_t key, std::uint64_t m) {
    return static_cast<double>(WhiteNoiseUnits(key, m)) / 65536.0;
}

// A deterministic stream of choices for the parameters of one channel.
class CParamStream {
  public:
    explicit CParamStream(std::uint64_t key) : m_state(key) {}
    std::uint64_t Next() {
        m_state += kGolden;
        return MixBits(m_state);
    }
    double Uniform(double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0);
    }

  private:
    std::uint64_t m_state;
};

std::array<double, CSignalGenerator::kSpikeTicks> MakeWaveform(CParamStream& rng) {
    const double troughUv = -rng.Uniform(50.0, 200.0);
    const double troughMs = 0.3;
    const double troughWidth = rng.Uniform(0.06, 0.12);
    const double peakMs = troughMs + rng.Uniform(0.25, 0.45);
    const double peakWidth = rng.Uniform(0.15, 0.3);
    const double peakRatio = rng.Uniform(0.2, 0.4);
    std::array<double, CSignalGenerator::kSpikeTicks> wave{};
    const double lengthMs = 1000.0 * CSignalGenerator::kSpikeTicks / kTicksPerSecond;
    double deepest = 0.0;
    for (std::uint32_t i = 0; i < wave.size(); ++i) {
        const double t = 1000.0 * i / kTicksPerSecond;
        const double a = (t - troughMs) / troughWidth;
        const double b = (t - peakMs) / peakWidth;
        const double shape = std::exp(-0.5 * a * a) - peakRatio * std::exp(-0.5 * b * b);
        // Taper both ends to zero so that a spike starts and ends on the background.
        const double taper = std::sin(kPi * t / lengthMs);
        wave[i] = shape * std::min(1.0, 3.0 * taper);
        deepest = std::max(deepest, wave[i]);
    }
    // The after-hyperpolarisation eats into the trough: scale so that it is exactly troughUv.
    for (double& v : wave) {
        v *= troughUv / deepest;
    }
    return wave;
}

constexpr double kAnalogNoiseMv = 0.3;

using W = CSignalGenerator::Waveform;
const std::array<CSignalGenerator::AnalogTestSignal, kAnalogInCount> kAnalogSignals = {{
    {W::Sine, 3000, -1000, 1000, 0},       // ainp1: 10 Hz
    {W::Square, 6000, -500, 500, 0},       // ainp2: 5 Hz
    {W::Sawtooth, 15000, -1000, 1000, 0},  // ainp3: 2 Hz
    {W::Ttl, 3000, 0, 3300, 30},           // ainp4: 10 Hz, 1 ms pulses
    {W::Sine, 30, -200, 200, 0},           // ainp5: 1 kHz
    {W::Square, 300, 0, 2000, 0},          // ainp6: 100 Hz
    {W::Sawtooth, 600, -250, 250, 0},      // ainp7: 50 Hz
    {W::Ttl, 30000, 0, 5000, 300},         // ainp8: 1 Hz, 10 ms pulses at full scale
    {W::Sine, 500, -100, 100, 0},          // ainp9: 60 Hz
    {W::Square, 30000, 0, 1000, 0},        // ainp10: 1 Hz
    {W::Sawtooth, 3000, 0, 3000, 0},       // ainp11: 10 Hz
    {W::Ttl, 300, 0, 3300, 15},            // ainp12: 100 Hz, 0.5 ms pulses
    {W::Sine, 60000, -2000, 2000, 0},      // ainp13: 0.5 Hz
    {W::Square, 1500, -100, 100, 0},       // ainp14: 20 Hz
    {W::Sawtooth, 150, -500, 500, 0},      // ainp15: 200 Hz
    {W::Ttl, 15000, 0, 3300, 1500},        // ainp16: 2 Hz, 50 ms pulses
}};

// Rounded half away from zero, then limited to +-digMax. Limiting first to the whole-numbered
// bounds gives the same value and lets the rounding be done without a library call.
std::int16_t ToRaw(double value, double rawPerUnit, std::int16_t digMax) {
    const double raw = value * rawPerUnit;
    if (!(raw > -digMax)) {
        return static_cast<std::int16_t>(-digMax);  // a NaN too
    }
    if (raw >= digMax) {
        return digMax;
    }
    auto whole = static_cast<std::int32_t>(raw);  // towards zero; |raw| < 2^15
    const double fraction = raw - whole;          // exact
    whole +=
        static_cast<std::int32_t>(fraction >= 0.5) - static_cast<std::int32_t>(fraction <= -0.5);
    return static_cast<std::int16_t>(whole);
}

// The local field potential and hum of a front-end channel at tick n, in uV.
[[gnu::always_inline]] inline double FieldOf(const CSignalGenerator::FrontEnd& fe,
                                             const CSineTable& sine, std::uint64_t n) {
    const std::uint32_t theta = PhaseAt(fe.thetaPhase, kThetaInc, n);
    const std::uint32_t hum = PhaseAt(fe.humPhase, kHumInc, n);
    const double waxing = 0.7 + 0.3 * sine(PhaseAt(fe.slowPhase, kSlowInc, n));
    // Gamma is strongest near the theta peaks, as in the hippocampus.
    const double gammaEnvelope = 0.6 + 0.4 * sine(theta + kQuarterTurn);
    return waxing * (fe.thetaUv * sine(theta) +
                     fe.gammaUv * gammaEnvelope * sine(PhaseAt(fe.gammaPhase, kGammaInc, n))) +
           fe.humUv * (sine(hum) + 0.3 * sine(3u * hum));
}

// A stream asks for tick after tick of a channel: seven of the eight white-noise values of a
// sample and the spike slots' hashes carry over to the next. Each thread keeps them per
// channel, so nothing is shared between threads; every value is still exactly what the hash
// gives for its tick, so a sample stays a function of seed, channel and tick alone.
struct ChannelMemo {
    std::uint64_t noiseSerial = 0;  // 0: empty
    std::uint64_t noiseTick = 0;    // white[t % 8] holds tick t for noiseTick - 8 < t <= noiseTick
    std::array<std::int32_t, CSignalGenerator::kNoiseTaps> white{};  // units of 2^-16
    std::uint64_t slotSerial = 0;
    std::uint64_t slot = 0;  // hashes[u][s % 2] holds slot s for slot - 1 <= s <= slot
    std::array<std::array<std::uint64_t, 2>, CSignalGenerator::kMaxUnits> hashes{};
};
static_assert(CSignalGenerator::kNoiseTaps == 8, "the tap ring is indexed modulo 8");

// A channel read at a steady stride (every tick of its group) is computed a block of ticks
// ahead: the ticks of a block are independent of each other, so they are computed side by side
// instead of one long chain of dependent operations per call.
struct BlockMemo {
    std::uint64_t serial = 0;  // 0: empty
    std::uint64_t lastTick = 0;
    std::uint64_t stride = 0;  // the last step between two requests
    std::uint32_t next = 0;    // values[next] is tick lastTick + stride, while next < count
    std::uint32_t count = 0;
    std::array<std::int16_t, 64> values{};
};

BlockMemo& BlockOf(std::uint32_t channel) {
    thread_local std::array<BlockMemo, kLastAnalogIn> memo;
    return memo[channel - 1];
}

ChannelMemo& MemoOf(std::uint32_t channel) {
    thread_local std::array<ChannelMemo, kLastFrontEnd> memo;
    return memo[channel - 1];
}

std::atomic<std::uint64_t> g_nextSerial{1};

}  // namespace

CSignalGenerator::CSignalGenerator(std::uint64_t seed)
    : m_seed(seed), m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed)) {
    Sine();  // build the table before any sample is asked for
    m_frontEnd.resize(kLastFrontEnd);
    // The field potential is shared across the array (volume conduction): one theta and hum
    // phase for all channels, with small per-channel shifts.
    CParamStream common(MixBits(seed ^ 0x5EED0000ull));
    const auto thetaBase = static_cast<std::uint32_t>(common.Next());
    const auto humBase = static_cast<std::uint32_t>(common.Next());
    const auto slowBase = static_cast<std::uint32_t>(common.Next());
    for (std::uint32_t c = kFirstFrontEnd; c <= kLastFrontEnd; ++c) {
        CParamStream rng(MixBits(seed + kGolden * c));
        FrontEnd& fe = m_frontEnd[c - 1];
        fe.noiseKey = rng.Next();
        fe.noiseGain = rng.Uniform(9.0, 11.0) / kNoiseFilterRms;
        fe.thetaPhase = thetaBase + Turns(rng.Uniform(-0.06, 0.06));
        fe.gammaPhase = static_cast<std::uint32_t>(rng.Next());
        fe.humPhase = humBase + Turns(rng.Uniform(0.0, 0.01));
        fe.slowPhase = slowBase + Turns(rng.Uniform(0.0, 0.1));
        fe.thetaUv = rng.Uniform(30.0, 60.0);
        fe.gammaUv = rng.Uniform(5.0, 12.0);
        fe.humUv = rng.Uniform(3.0, 8.0);
        fe.unitCount = 1 + static_cast<std::uint32_t>(rng.Next() % kMaxUnits);
        for (std::uint32_t u = 0; u < kMaxUnits; ++u) {
            const double rateHz = rng.Uniform(2.0, 20.0);
            fe.unitKey[u] = rng.Next();
            fe.units[u].slotThreshold =
                static_cast<std::uint32_t>(rateHz * kSpikeSlotTicks / kTicksPerSecond * kTwoPow32);
            fe.units[u].waveform = MakeWaveform(rng);
        }
    }
    CParamStream analog(MixBits(seed ^ 0xA1A1000000000000ull));
    for (auto& key : m_analogNoiseKey) {
        key = analog.Next();
    }
}

const CSignalGenerator::FrontEnd& CSignalGenerator::FrontEndParams(std::uint32_t channel) const {
    return m_frontEnd.at(channel - 1);
}

const CSignalGenerator::AnalogTestSignal& CSignalGenerator::AnalogSignal(std::uint32_t input) {
    return kAnalogSignals.at(input);
}

double CSignalGenerator::NoiseUv(std::uint32_t channel, std::uint64_t n) const {
    const FrontEnd& fe = m_frontEnd[channel - 1];
    ChannelMemo& memo = MemoOf(channel);
    constexpr std::uint64_t kTaps = kNoiseTaps;
    // Ticks below n - 7 are not needed; wrapping below tick 0 is fine (unsigned, and 2^64 is a
    // multiple of the ring's size).
    std::uint64_t missing = kTaps;
    if (memo.noiseSerial == m_serial && n - memo.noiseTick < kTaps) {
        missing = n - memo.noiseTick;  // 0 when n is the newest tick the ring holds
    }
    for (std::uint64_t k = missing; k-- > 0;) {
        memo.white[(n - k) % kTaps] = WhiteNoiseUnits(fe.noiseKey, n - k);
    }
    memo.noiseSerial = m_serial;
    memo.noiseTick = n;
    // Every product and partial sum of the filter is a multiple of 2^-16 below 2^6 in size, so
    // the sum is exact in any order: whole numbers give the same double as the weighted sum of
    // the white values.
    std::int32_t sum = 0;
    for (std::uint32_t k = 0; k < kNoiseTaps; ++k) {
        sum += kNoiseTapWeights[k] * memo.white[(n - k) % kTaps];
    }
    return static_cast<double>(sum) / 65536.0 * fe.noiseGain;
}

double CSignalGenerator::FieldUv(std::uint32_t channel, std::uint64_t n) const {
    return FieldOf(m_frontEnd[channel - 1], Sine(), n);
}

double CSignalGenerator::SpikesUv(std::uint32_t channel, std::uint64_t n) const {
    const FrontEnd& fe = m_frontEnd[channel - 1];
    const std::uint64_t slot = n / kSpikeSlotTicks;
    ChannelMemo& memo = MemoOf(channel);
    if (memo.slotSerial != m_serial || memo.slot != slot) {
        const bool previousKnown = memo.slotSerial == m_serial && memo.slot + 1 == slot;
        for (std::uint32_t u = 0; u < fe.unitCount; ++u) {
            if (!previousKnown && slot != 0) {
                memo.hashes[u][(slot - 1) % 2] = MixBits(fe.unitKey[u] + (slot - 1) * kGolden);
            }
            memo.hashes[u][slot % 2] = MixBits(fe.unitKey[u] + slot * kGolden);
        }
        memo.slotSerial = m_serial;
        memo.slot = slot;
    }
    double sum = 0.0;
    for (std::uint32_t u = 0; u < fe.unitCount; ++u) {
        const Unit& unit = fe.units[u];
        // A waveform is no longer than a slot, so only this slot and the one before can reach n.
        for (std::uint64_t s = slot == 0 ? 0 : slot - 1; s <= slot; ++s) {
            const std::uint64_t h = memo.hashes[u][s % 2];
            if ((h >> 32) >= unit.slotThreshold) {
                continue;
            }
            const std::uint64_t start = s * kSpikeSlotTicks + (h & 0xFFFF) % kSpikeSlotTicks;
            if (n >= start && n - start < kSpikeTicks) {
                const double jitter = 0.9 + 0.2 * static_cast<double>((h >> 16) & 0xFF) / 255.0;
                sum += unit.waveform[n - start] * jitter;
            }
        }
    }
    return sum;
}

namespace {

// An analog input's test signal at tick n, in mV.
[[gnu::always_inline]] inline double AnalogMvAt(std::uint64_t noiseKey, std::uint32_t channel,
                                                std::uint64_t n) {
    const std::uint32_t input = channel - kFirstAnalogIn;
    const CSignalGenerator::AnalogTestSignal& sig = kAnalogSignals[input];
    const std::uint32_t period = sig.periodTicks;
    // The same quotients as in 64 bits, with 32-bit divisions where they suffice.
    const std::uint64_t pos = n >> 32 == 0 ? static_cast<std::uint32_t>(n) % period : n % period;
    double v = 0.0;
    switch (sig.kind) {
        case CSignalGenerator::Waveform::Sine: {
            // floor(pos 2^32 / period) = pos a + floor(pos r / period) with 2^32 = a period + r;
            // pos r < period^2 fits 32 bits for periods below 2^16.
            std::uint32_t phase = 0;
            if (period < (1u << 16)) {
                constexpr std::uint64_t kTurn = std::uint64_t{1} << 32;
                const auto a = static_cast<std::uint32_t>(kTurn / period);
                const auto r = static_cast<std::uint32_t>(kTurn % period);
                const auto p = static_cast<std::uint32_t>(pos);
                phase = p * a + p * r / period;
            } else {
                phase = static_cast<std::uint32_t>((pos << 32) / period);
            }
            v = 0.5 * (sig.lowMv + sig.highMv) + 0.5 * (sig.highMv - sig.lowMv) * Sine()(phase);
            break;
        }
        case CSignalGenerator::Waveform::Square:
            v = pos < sig.periodTicks / 2 ? sig.highMv : sig.lowMv;
            break;
        case CSignalGenerator::Waveform::Sawtooth:
            v = sig.lowMv + (sig.highMv - sig.lowMv) * static_cast<double>(pos) / sig.periodTicks;
            break;
        case CSignalGenerator::Waveform::Ttl:
            v = pos < sig.pulseTicks ? sig.highMv : sig.lowMv;
            break;
    }
    return v + kAnalogNoiseMv / std::sqrt(1.0 / 3.0) * WhiteNoise(noiseKey, n);
}

}  // namespace

double CSignalGenerator::AnalogMv(std::uint32_t channel, std::uint64_t n) const {
    return AnalogMvAt(m_analogNoiseKey[channel - kFirstAnalogIn], channel, n);
}

std::int16_t CSignalGenerator::AnalogSample(std::uint32_t channel, std::uint64_t n) const {
    return ToRaw(AnalogMv(channel, n), static_cast<double>(kAnalogDigMax) / kAnalogAnaMax,
                 kAnalogDigMax);
}

void CSignalGenerator::AnalogBlock(std::uint32_t channel, std::uint64_t n0, std::uint64_t stride,
                                   std::int16_t* out) const {
    // The ticks are independent: their divisions and hashes overlap.
    const std::uint64_t key = m_analogNoiseKey[channel - kFirstAnalogIn];
    for (std::size_t i = 0; i < kBlockTicks; ++i) {
        out[i] = ToRaw(AnalogMvAt(key, channel, n0 + i * stride),
                       static_cast<double>(kAnalogDigMax) / kAnalogAnaMax, kAnalogDigMax);
    }
}

std::int16_t CSignalGenerator::FrontEndSample(std::uint32_t channel, std::uint64_t n) const {
    const double uv = NoiseUv(channel, n) + FieldUv(channel, n) + SpikesUv(channel, n);
    return ToRaw(uv, static_cast<double>(kFrontEndDigMax) / kFrontEndAnaMax, kFrontEndDigMax);
}

VQ_SIM_SIMD_CLONES
void CSignalGenerator::FrontEndBlock(std::uint32_t channel, std::uint64_t n0, std::uint64_t stride,
                                     std::int16_t* out) const {
    const FrontEnd& fe = m_frontEnd[channel - 1];
    constexpr std::uint64_t kTaps = kNoiseTaps;
    std::array<double, kBlockTicks> noise;
    if (stride < kTaps) {
        // The taps of neighbouring ticks overlap: every white value of the span once.
        constexpr std::size_t kSpan = (kBlockTicks - 1) * (kTaps - 1) + kTaps;
        std::array<std::int32_t, kSpan> white;
        const std::uint64_t first = n0 - (kTaps - 1);  // wraps below tick 0 as NoiseUv does
        const std::size_t span = (kBlockTicks - 1) * stride + kTaps;
        for (std::size_t j = 0; j < span; ++j) {
            white[j] = WhiteNoiseUnits(fe.noiseKey, first + j);
        }
        for (std::size_t i = 0; i < kBlockTicks; ++i) {
            std::int32_t sum = 0;
            for (std::size_t k = 0; k < kTaps; ++k) {
                sum += kNoiseTapWeights[k] * white[i * stride + kTaps - 1 - k];
            }
            noise[i] = static_cast<double>(sum) / 65536.0 * fe.noiseGain;
        }
    } else {
        for (std::size_t i = 0; i < kBlockTicks; ++i) {
            const std::uint64_t n = n0 + i * stride;
            std::int32_t sum = 0;
            for (std::size_t k = 0; k < kTaps; ++k) {
                sum += kNoiseTapWeights[k] * WhiteNoiseUnits(fe.noiseKey, n - k);
            }
            noise[i] = static_cast<double>(sum) / 65536.0 * fe.noiseGain;
        }
    }
    // The spikes that can reach the block: per unit, the firing slots from the one before the
    // block's first tick to the block's last, in slot order (which is start order). Adding
    // those that cover a tick, unit by unit and in that order, is the sum SpikesUv forms.
    struct Spike {
        std::uint64_t start;
        double jitter;
    };
    constexpr std::size_t kMaxSlots = (kBlockTicks - 1) * kMaxBlockStride / kSpikeSlotTicks + 3;
    std::array<std::array<Spike, kMaxSlots>, kMaxUnits> spikes;
    std::array<std::size_t, kMaxUnits> spikeCount{};
    const std::uint64_t lastTick = n0 + (kBlockTicks - 1) * stride;
    const std::uint64_t firstSlot = n0 / kSpikeSlotTicks;
    const std::uint64_t fromSlot = firstSlot == 0 ? 0 : firstSlot - 1;
    const std::uint64_t toSlot = lastTick / kSpikeSlotTicks;
    const bool wraps = lastTick < n0;
    for (std::uint32_t u = 0; u < fe.unitCount && !wraps; ++u) {
        for (std::uint64_t slot = fromSlot; slot <= toSlot; ++slot) {
            const std::uint64_t h = MixBits(fe.unitKey[u] + slot * kGolden);
            if ((h >> 32) >= fe.units[u].slotThreshold) {
                continue;
            }
            const double jitter = 0.9 + 0.2 * static_cast<double>((h >> 16) & 0xFF) / 255.0;
            spikes[u][spikeCount[u]++] = {slot * kSpikeSlotTicks + (h & 0xFFFF) % kSpikeSlotTicks,
                                          jitter};
        }
    }
    // Each part in its own loop over the block, so that the independent ticks can go side by
    // side; the sum is formed in Sample's order.
    const CSineTable& sine = Sine();
    std::array<double, kBlockTicks> field;
    for (std::size_t i = 0; i < kBlockTicks; ++i) {
        field[i] = FieldOf(fe, sine, n0 + i * stride);
    }
    // Spike by spike over the ticks it covers, in SpikesUv's order of units and slots, so that
    // each tick receives its terms in the same order.
    std::array<double, kBlockTicks> spikeUv{};
    if (wraps) {
        for (std::size_t i = 0; i < kBlockTicks; ++i) {
            spikeUv[i] = SpikesUv(channel, n0 + i * stride);  // past the last tick: the plain way
        }
    }
    for (std::uint32_t u = 0; u < fe.unitCount && !wraps; ++u) {
        const Unit& unit = fe.units[u];
        for (std::size_t e = 0; e < spikeCount[u]; ++e) {
            const Spike& spike = spikes[u][e];
            // The block's ticks n0 + i stride in [start, start + kSpikeTicks).
            const std::uint64_t from =
                spike.start <= n0 ? 0 : (spike.start - n0 + stride - 1) / stride;
            for (std::uint64_t i = from; i < kBlockTicks; ++i) {
                const std::uint64_t n = n0 + i * stride;
                if (n - spike.start >= kSpikeTicks) {
                    break;
                }
                spikeUv[i] += unit.waveform[n - spike.start] * spike.jitter;
            }
        }
    }
    for (std::size_t i = 0; i < kBlockTicks; ++i) {
        const double uv = noise[i] + field[i] + spikeUv[i];
        out[i] = ToRaw(uv, static_cast<double>(kFrontEndDigMax) / kFrontEndAnaMax, kFrontEndDigMax);
    }
}

std::int16_t CSignalGenerator::BlockMiss(std::uint32_t channel, std::uint64_t n) const {
    const bool analog = channel >= kFirstAnalogIn;
    BlockMemo& block = BlockOf(channel);
    const bool mine = block.serial == m_serial;
    const std::uint64_t step = n - block.lastTick;
    // Two equal steps in a row make a stream: compute ahead. Anything else is computed alone,
    // so that random access costs no more than before.
    if (mine && step == block.stride && step != 0 && step <= kMaxBlockStride) {
        static_assert(std::tuple_size_v<decltype(block.values)> == kBlockTicks);
        if (analog) {
            AnalogBlock(channel, n, step, block.values.data());
        } else {
            FrontEndBlock(channel, n, step, block.values.data());
        }
        block.lastTick = n;
        block.next = 1;
        block.count = kBlockTicks;
        return block.values[0];
    }
    block.serial = m_serial;
    block.stride = mine ? step : 0;
    block.lastTick = n;
    block.next = block.count = 0;
    return analog ? AnalogSample(channel, n) : FrontEndSample(channel, n);
}

std::int16_t CSignalGenerator::Sample(std::uint32_t channel, std::uint64_t n) const {
    if (channel < kFirstFrontEnd || channel > kLastAnalogIn) {
        return 0;
    }
    if (channel >= kFirstAnalogIn) {
        const std::uint32_t input = channel - kFirstAnalogIn;
        if (m_replay && input < m_replay->channels) {
            return std::clamp<std::int16_t>(m_replay->At(input, n), -kAnalogDigMax, kAnalogDigMax);
        }
    }
    BlockMemo& block = BlockOf(channel);
    if (block.serial == m_serial && block.next < block.count &&
        n - block.lastTick == block.stride) {
        block.lastTick = n;
        return block.values[block.next++];
    }
    return BlockMiss(channel, n);
}

}  // namespace vq::sim
