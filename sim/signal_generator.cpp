#include "sim/signal_generator.h"

#include <algorithm>
#include <cmath>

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
        for (int i = 0; i <= kSize; ++i) {
            m_values[i] = std::sin(2.0 * kPi * i / kSize);
        }
    }
    double operator()(std::uint32_t phase) const {
        const std::uint32_t i = phase >> kFracBits;
        const double frac = static_cast<double>(phase & ((1u << kFracBits) - 1)) /
                            static_cast<double>(1u << kFracBits);
        return m_values[i] + (m_values[i + 1] - m_values[i]) * frac;
    }

  private:
    std::array<double, kSize + 1> m_values{};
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
constexpr std::array<double, CSignalGenerator::kNoiseTaps> kNoiseWeights = {1, 2, 3, 4, 4, 3, 2, 1};
// RMS of the filter's output for the white input below (variance 1/3): sqrt(sum of w^2 / 3).
const double kNoiseFilterRms = std::sqrt(60.0 / 3.0);

// A fraction of a turn (may be negative) as a 32-bit phase.
std::uint32_t Turns(double fraction) {
    return static_cast<std::uint32_t>(
        static_cast<std::int64_t>(std::llround(fraction * kTwoPow32)));
}

// Roughly normal, zero mean, variance 1/3: the sum of four 16-bit uniforms of one hash.
double WhiteNoise(std::uint64_t key, std::uint64_t m) {
    const std::uint64_t h = MixBits(key + m * kGolden);
    const std::uint64_t sum =
        (h & 0xFFFF) + ((h >> 16) & 0xFFFF) + ((h >> 32) & 0xFFFF) + (h >> 48);
    return static_cast<double>(sum) / 65536.0 - 2.0;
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

std::int16_t ToRaw(double value, double rawPerUnit, std::int16_t digMax) {
    const double raw = std::round(value * rawPerUnit);
    return static_cast<std::int16_t>(
        std::clamp(raw, -static_cast<double>(digMax), static_cast<double>(digMax)));
}

}  // namespace

std::uint64_t MixBits(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

CSignalGenerator::CSignalGenerator(std::uint64_t seed) : m_seed(seed) {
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
    double sum = 0.0;
    for (std::uint32_t k = 0; k < kNoiseTaps; ++k) {
        sum += kNoiseWeights[k] * WhiteNoise(fe.noiseKey, n - k);  // wraps below tick 0: fine
    }
    return sum * fe.noiseGain;
}

double CSignalGenerator::FieldUv(std::uint32_t channel, std::uint64_t n) const {
    const FrontEnd& fe = m_frontEnd[channel - 1];
    const CSineTable& sine = Sine();
    const std::uint32_t theta = PhaseAt(fe.thetaPhase, kThetaInc, n);
    const std::uint32_t hum = PhaseAt(fe.humPhase, kHumInc, n);
    const double waxing = 0.7 + 0.3 * sine(PhaseAt(fe.slowPhase, kSlowInc, n));
    // Gamma is strongest near the theta peaks, as in the hippocampus.
    const double gammaEnvelope = 0.6 + 0.4 * sine(theta + kQuarterTurn);
    return waxing * (fe.thetaUv * sine(theta) +
                     fe.gammaUv * gammaEnvelope * sine(PhaseAt(fe.gammaPhase, kGammaInc, n))) +
           fe.humUv * (sine(hum) + 0.3 * sine(3u * hum));
}

double CSignalGenerator::SpikesUv(std::uint32_t channel, std::uint64_t n) const {
    const FrontEnd& fe = m_frontEnd[channel - 1];
    const std::uint64_t slot = n / kSpikeSlotTicks;
    double sum = 0.0;
    for (std::uint32_t u = 0; u < fe.unitCount; ++u) {
        const Unit& unit = fe.units[u];
        // A waveform is no longer than a slot, so only this slot and the one before can reach n.
        for (std::uint64_t s = slot == 0 ? 0 : slot - 1; s <= slot; ++s) {
            const std::uint64_t h = MixBits(fe.unitKey[u] + s * kGolden);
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

double CSignalGenerator::AnalogMv(std::uint32_t channel, std::uint64_t n) const {
    const std::uint32_t input = channel - kFirstAnalogIn;
    const AnalogTestSignal& sig = kAnalogSignals[input];
    const std::uint64_t pos = n % sig.periodTicks;
    double v = 0.0;
    switch (sig.kind) {
        case Waveform::Sine: {
            const auto phase = static_cast<std::uint32_t>((pos << 32) / sig.periodTicks);
            v = 0.5 * (sig.lowMv + sig.highMv) + 0.5 * (sig.highMv - sig.lowMv) * Sine()(phase);
            break;
        }
        case Waveform::Square:
            v = pos < sig.periodTicks / 2 ? sig.highMv : sig.lowMv;
            break;
        case Waveform::Sawtooth:
            v = sig.lowMv + (sig.highMv - sig.lowMv) * static_cast<double>(pos) / sig.periodTicks;
            break;
        case Waveform::Ttl:
            v = pos < sig.pulseTicks ? sig.highMv : sig.lowMv;
            break;
    }
    return v + kAnalogNoiseMv / std::sqrt(1.0 / 3.0) * WhiteNoise(m_analogNoiseKey[input], n);
}

std::int16_t CSignalGenerator::Sample(std::uint32_t channel, std::uint64_t n) const {
    if (channel >= kFirstFrontEnd && channel <= kLastFrontEnd) {
        const double uv = NoiseUv(channel, n) + FieldUv(channel, n) + SpikesUv(channel, n);
        return ToRaw(uv, static_cast<double>(kFrontEndDigMax) / kFrontEndAnaMax, kFrontEndDigMax);
    }
    if (channel >= kFirstAnalogIn && channel <= kLastAnalogIn) {
        const std::uint32_t input = channel - kFirstAnalogIn;
        if (m_replay && input < m_replay->channels) {
            return std::clamp<std::int16_t>(m_replay->At(input, n), -kAnalogDigMax, kAnalogDigMax);
        }
        return ToRaw(AnalogMv(channel, n), static_cast<double>(kAnalogDigMax) / kAnalogAnaMax,
                     kAnalogDigMax);
    }
    return 0;
}

}  // namespace vq::sim
