#pragma once
// The consumer end of the sample ring at the acquisition rate: turns whatever capture has
// delivered into an uninterrupted stream for the output, with bounded latency and no clicks.
//
// - It starts (and restarts after running dry) only once the ring holds `prefill` samples, so
//   the bursts in which capture delivers samples do not make it stutter.
// - It keeps `reserve` samples back; when the ring runs dry (Pause, no data, a slow producer)
//   those are played fading out, then it is silent. Playing resumes fading in.
// - When the backlog exceeds `highWater` (playback has fallen behind) it drops the oldest
//   samples down to `target`, cross-fading across the cut.
// - Volume and mute changes glide instead of stepping.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/sample_ring.h"
#include "audio/sample_source.h"

namespace vq::audio {

// Sample counts at the acquisition rate (30 per ms).
// Capture delivers samples in bursts of one screen frame (about 16 ms, 500 samples): the
// prefill leaves a reserve and a margin after a burst has been played, and the high-water mark
// lies above the backlog's steady peak (prefill plus one burst).
struct LatencyPlan {
    std::size_t prefill = 800;     // 27 ms
    std::size_t reserve = 150;     // 5 ms: also the length of every fade
    std::size_t highWater = 1400;  // 47 ms
    std::size_t target = 1050;     // 35 ms: a steady post-burst level
};

// What the feed has done, for tests and the panel (consumer thread writes, anyone reads).
struct FeedCounters {
    std::atomic<std::uint64_t> played{0};   // samples taken from the ring and played
    std::atomic<std::uint64_t> dropped{0};  // samples dropped to catch up
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> silent{0};  // samples of silence produced while dry
};

class CStreamFeed : public CSampleSource {
  public:
    explicit CStreamFeed(CSampleRing& ring, LatencyPlan plan = {});

    // CSampleSource: always fills all `n` samples (silence where there is no data).
    std::size_t Produce(float* out, std::size_t n) override;

    // Any thread. Linear gain applied to full-scale-normalised samples (0 silences).
    void SetGain(float gain) { m_targetGain.store(gain, std::memory_order_relaxed); }
    // Any thread: fade out and stay silent until Resume(); for stopping without a click.
    void FadeOutAndHold() { m_hold.store(true, std::memory_order_relaxed); }
    void Resume() { m_hold.store(false, std::memory_order_relaxed); }
    // Any thread: the source changed (another trace): fade out what is queued, drop it, and
    // start again with the new samples, so that the switch does not click.
    void Restart() { m_restart.store(true, std::memory_order_relaxed); }
    // True once a hold has faded all the way out.
    bool HeldSilent() const { return m_heldSilent.load(std::memory_order_acquire); }

    // Consumer thread: back to the silent, waiting state (the ring is left alone).
    void Reset();

    const LatencyPlan& Plan() const { return m_plan; }
    const FeedCounters& Counters() const { return m_counters; }

  private:
    enum class State { Waiting, Playing, Draining };
    // Plays `n` samples from the ring while the fade moves by `step` towards `fadeTarget`.
    void Play(float* out, std::size_t n, float fadeTarget, float step);
    // Drops down to the target, cross-fading the old stream into the new over `n` samples.
    void CatchUp(float* out, std::size_t n);
    float NextGain();
    void Silence(float* out, std::size_t n);

    CSampleRing& m_ring;
    LatencyPlan m_plan;
    State m_state = State::Waiting;
    float m_fade = 0.0F;  // 0 silent .. 1 full
    float m_fadeStep;
    float m_drainStep = 0.0F;
    float m_gain = 0.0F;
    float m_gainCoeff;
    std::atomic<float> m_targetGain{1.0F};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_heldSilent{false};
    std::atomic<bool> m_restart{false};
    bool m_restarting = false;  // fading out for a restart
    std::vector<std::int16_t> m_scratch;
    std::vector<std::int16_t> m_scratch2;
    // A cross-fade is made whole and handed out over as many requests as it takes.
    std::vector<float> m_pending;
    std::size_t m_pendingPos = 0;
    std::size_t m_pendingLen = 0;
    FeedCounters m_counters;
};

}  // namespace vq::audio
