#pragma once
// The simulated instrument's signals. Every sample is a pure function of (seed, channel, tick):
// no state advances while streaming, so a reader that knows the seed recomputes any sample it
// received, whichever group the channel was in and whenever it was moved.
//
// Front-end channels (uV, then raw = uV * 32764 / 8191):
//   - band-limited noise, about 10 uV RMS (hashed white noise through an 8-tap low-pass);
//   - local field potential: theta near 8 Hz and gamma near 40 Hz whose amplitude follows the
//     theta phase, both slowly waxing and waning;
//   - 60 Hz mains hum of a few uV;
//   - one to three units per channel firing at Poisson-like rates (a Bernoulli trial per 3 ms
//     slot) with 1.2 ms biphasic waveforms of -50 to -200 uV at the trough.
// Analog inputs (mV, then raw = mV * 32764 / 5000): sine, square, sawtooth and TTL pulse test
// signals of several rates with a little noise, or the channels of a replayed recording.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/channel_map.h"
#include "sim/wav_file.h"

namespace vq::sim {

class CSignalGenerator {
  public:
    static constexpr std::uint32_t kSpikeSlotTicks = 90;  // 3 ms: at most one spike per unit
    static constexpr std::uint32_t kSpikeTicks = 36;      // 1.2 ms waveform
    static constexpr std::uint32_t kMaxUnits = 3;
    static constexpr std::uint32_t kNoiseTaps = 8;

    enum class Waveform { Sine, Square, Sawtooth, Ttl };

    struct AnalogTestSignal {
        Waveform kind;
        std::uint32_t periodTicks;
        double lowMv;              // Sine: -amplitude; Square/TTL: level while low; Sawtooth: start
        double highMv;             // Sine: +amplitude; Square/TTL: level while high; Sawtooth: end
        std::uint32_t pulseTicks;  // TTL: ticks high at the start of each period
    };

    struct Unit {
        std::uint32_t slotThreshold;  // spike in a slot when the hash's high word is below it
        std::array<double, kSpikeTicks> waveform;  // uV
    };

    struct FrontEnd {
        std::uint64_t noiseKey;
        double noiseGain;  // uV per unit of the filter's input
        std::uint32_t thetaPhase, gammaPhase, humPhase, slowPhase;
        double thetaUv, gammaUv, humUv;
        std::uint32_t unitCount;
        std::array<std::uint64_t, kMaxUnits> unitKey;
        std::array<Unit, kMaxUnits> units;
    };

    explicit CSignalGenerator(std::uint64_t seed);

    // Plays `wav` channel k onto analog input k + 1 (the other inputs keep their test signal).
    void SetReplay(std::shared_ptr<const WavData> wav) { m_replay = std::move(wav); }

    std::uint64_t Seed() const { return m_seed; }

    // Raw sample of `channel` at tick `n`, in the channel's scaling; 0 for channels that are
    // neither front-end channels nor analog inputs.
    std::int16_t Sample(std::uint32_t channel, std::uint64_t n) const;

    // The parts of a front-end channel's signal, in uV (for tests and tools).
    double NoiseUv(std::uint32_t channel, std::uint64_t n) const;
    double FieldUv(std::uint32_t channel, std::uint64_t n) const;  // LFP and hum
    double SpikesUv(std::uint32_t channel, std::uint64_t n) const;
    double AnalogMv(std::uint32_t channel, std::uint64_t n) const;

    const FrontEnd& FrontEndParams(std::uint32_t channel) const;
    static const AnalogTestSignal& AnalogSignal(std::uint32_t input);  // input 0..15

  private:
    static constexpr std::uint32_t kBlockTicks = 64;
    static constexpr std::uint64_t kMaxBlockStride = 64;
    // Front-end samples of ticks n0, n0 + stride, ... (kBlockTicks of them), each exactly as
    // Sample computes it alone.
    void FrontEndBlock(std::uint32_t channel, std::uint64_t n0, std::uint64_t stride,
                       std::int16_t* out) const;
    std::int16_t FrontEndSample(std::uint32_t channel, std::uint64_t n) const;
    void AnalogBlock(std::uint32_t channel, std::uint64_t n0, std::uint64_t stride,
                     std::int16_t* out) const;
    std::int16_t AnalogSample(std::uint32_t channel, std::uint64_t n) const;
    // A channel's block of ticks ahead when its stream goes on at a steady stride, else the
    // tick alone.
    [[gnu::noinline]] std::int16_t BlockMiss(std::uint32_t channel, std::uint64_t n) const;

    std::uint64_t m_seed;
    // Tells the per-thread caches of consecutive ticks which generator they belong to; a copy
    // shares it, since it makes the same signals.
    std::uint64_t m_serial;
    std::vector<FrontEnd> m_frontEnd;  // index channel - 1
    std::array<std::uint64_t, kAnalogInCount> m_analogNoiseKey;
    std::shared_ptr<const WavData> m_replay;
};

// The 64-bit mixer behind every random choice of the simulator.
inline std::uint64_t MixBits(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

}  // namespace vq::sim
