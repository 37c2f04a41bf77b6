// The feed's latency control and fades.
#include "audio/stream_feed.h"

#include <algorithm>
#include <cmath>

namespace vq::audio {

namespace {

// Fills each request piece by piece: every pass of Produce's loop looks at the flags, the state
// and the ring's backlog, and handles one stretch, so a single call can go from silence through a
// fade to full play. Samples reach the output through Play directly, or through CatchUp and
// m_pending; both scale them by the gliding gain and by m_fade, which lives across calls so that
// requests of different sizes join without a step. Other threads reach the feed through atomics;
// the state, fade and buffers have no lock and belong to the thread that calls Produce.
constexpr float kFullScale = 1.0F / 32768.0F;
constexpr std::size_t kScratchSamples = 4096;

float Clip(float v) {
    return std::clamp(v, -1.0F, 1.0F);
}

LatencyPlan Sane(LatencyPlan p) {
    // A fade needs at least one sample; dropping must leave room for a cross-fade, and
    // starting must not already count as falling behind.
    p.reserve = std::max<std::size_t>(p.reserve, 1);
    p.prefill = std::max(p.prefill, p.reserve + 1);
    p.target = std::max(p.target, p.reserve + 1);
    // CatchUp takes `reserve` samples twice and leaves `target`, hence the third bound: 1050 + 2 *
    // 150 = 1350 with the default plan.
    p.highWater = std::max({p.highWater, p.prefill, p.target + 2 * p.reserve});
    return p;
}

}  // namespace

// The members below are derived from the corrected m_plan, which is declared ahead of them; keep
// that order. The scratch buffers hold at least `reserve` samples because CatchUp does not split
// its reads.
CStreamFeed::CStreamFeed(CSampleRing& ring, LatencyPlan plan)
    : m_ring(ring),
      m_plan(Sane(plan)),
      m_fadeStep(1.0F / static_cast<float>(m_plan.reserve)),
      m_gainCoeff(static_cast<float>(1.0 - std::exp(-1.0 / static_cast<double>(m_plan.reserve)))),
      m_scratch(std::max(kScratchSamples, m_plan.reserve)),
      m_scratch2(m_scratch.size()),
      m_pending(m_plan.reserve) {}

// A hold, the target gain and the counters survive this. The gain restarts at 0 and glides up
// again.
void CStreamFeed::Reset() {
    m_pendingPos = m_pendingLen = 0;
    m_restarting = false;
    m_restart.store(false, std::memory_order_relaxed);
    m_state = State::Waiting;
    m_fade = 0.0F;
    m_gain = 0.0F;
}

float CStreamFeed::NextGain() {
    const float target = m_targetGain.load(std::memory_order_relaxed);
    // Closes a fixed share of the remaining distance, about 0.66 % per sample for a reserve of
    // 150, so call it once per output sample: about 63 % of a change is done after 150.
    m_gain += (target - m_gain) * m_gainCoeff;
    return m_gain;
}

void CStreamFeed::Silence(float* out, std::size_t n) {
    std::fill(out, out + n, 0.0F);
    m_counters.silent.fetch_add(n, std::memory_order_relaxed);
}

void CStreamFeed::Play(float* out, std::size_t n, float fadeTarget, float step) {
    std::size_t done = 0;
    while (done < n) {
        const std::size_t want = std::min(n - done, m_scratch.size());
        const std::size_t got = m_ring.Read(m_scratch.data(), want);
        if (got == 0) {
            // Lost to an overrun between the backlog check and the read.
            Silence(out + done, n - done);
            // The next samples then fade in from silence instead of jumping in at full level.
            m_fade = 0.0F;
            return;
        }
        for (std::size_t j = 0; j < got; ++j) {
            // The limits make the fade land exactly on its target, which the tests against 0 in
            // Produce rely on.
            m_fade = fadeTarget > m_fade ? std::min(fadeTarget, m_fade + step)
                                         : std::max(fadeTarget, m_fade - step);
            out[done + j] =
                Clip(static_cast<float>(m_scratch[j]) * kFullScale * NextGain() * m_fade);
        }
        done += got;
        m_counters.played.fetch_add(got, std::memory_order_relaxed);
    }
}

void CStreamFeed::CatchUp(float* out, std::size_t n) {
    // Zeroed because an overrun can make either read short; the gap then blends as silence, not as
    // leftovers.
    std::fill(m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(n), 0);
    std::fill(m_scratch2.begin(), m_scratch2.begin() + static_cast<std::ptrdiff_t>(n), 0);
    const std::size_t gotOld = m_ring.Read(m_scratch.data(), n);
    // The order matters: from a backlog of 1401, the old 150 leave 1251, the drop to 1200 discards
    // 51, and the new 150 leave the target of 1050.
    const std::size_t dropped = m_ring.DropTo(m_plan.target + n);
    const std::size_t gotNew = m_ring.Read(m_scratch2.data(), n);
    m_counters.dropped.fetch_add(dropped, std::memory_order_relaxed);
    m_counters.played.fetch_add(gotOld + gotNew, std::memory_order_relaxed);
    const float span = static_cast<float>(n + 1);
    for (std::size_t j = 0; j < n; ++j) {
        // Runs from 1/151 to 150/151 for 150 samples, so both streams are present in every mixed
        // sample.
        const float r = static_cast<float>(j + 1) / span;
        const float mixed =
            static_cast<float>(m_scratch[j]) * (1.0F - r) + static_cast<float>(m_scratch2[j]) * r;
        m_fade = std::min(1.0F, m_fade + m_fadeStep);
        out[j] = Clip(mixed * kFullScale * NextGain() * m_fade);
    }
}

std::size_t CStreamFeed::Produce(float* out, std::size_t n) {
    if (m_restart.exchange(false, std::memory_order_relaxed)) {
        // While waiting nothing is audible, so the queue can go at once; otherwise the loop below
        // fades out first.
        m_restarting = m_state != State::Waiting;
        if (!m_restarting) {
            m_ring.DropAll();
        }
    }
    const bool hold = m_hold.load(std::memory_order_relaxed);
    std::size_t i = 0;
    while (i < n) {
        if (m_restarting && m_pendingPos >= m_pendingLen) {
            const std::size_t backlog = m_ring.Backlog();
            if (m_fade > 0.0F && backlog > 0) {
                // Samples until silence at the normal step: a fade of 0.5 with a reserve of 150
                // needs about 75. The minimum of 1 below keeps the loop moving.
                const auto left = static_cast<std::size_t>(std::ceil(m_fade / m_fadeStep));
                const std::size_t m = std::min({n - i, backlog, std::max<std::size_t>(left, 1)});
                Play(out + i, m, 0.0F, m_fadeStep);
                i += m;
                continue;
            }
            m_ring.DropAll();
            m_state = State::Waiting;
            m_fade = 0.0F;
            m_restarting = false;
            continue;
        }
        // Tested before the hold, so a hold that arrives during a cross-fade lets it finish before
        // fading out.
        if (m_pendingPos < m_pendingLen) {
            // The rest of a cross-fade, however small the requests are.
            const std::size_t m = std::min(n - i, m_pendingLen - m_pendingPos);
            std::copy_n(m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingPos), m, out + i);
            m_pendingPos += m;
            i += m;
            continue;
        }
        const std::size_t backlog = m_ring.Backlog();
        if (hold) {
            if (m_state != State::Waiting && m_fade > 0.0F && backlog > 0) {
                const auto left = static_cast<std::size_t>(std::ceil(m_fade / m_fadeStep));
                const std::size_t m = std::min({n - i, backlog, std::max<std::size_t>(left, 1)});
                Play(out + i, m, 0.0F, m_fadeStep);
                i += m;
                continue;
            }
            m_state = State::Waiting;
            m_fade = 0.0F;
            // Set before this request is handed over: the fade is complete in the stream, but the
            // output may still have to play it.
            m_heldSilent.store(true, std::memory_order_release);
            Silence(out + i, n - i);
            break;
        }
        m_heldSilent.store(false, std::memory_order_release);
        if (m_state == State::Waiting) {
            if (backlog < m_plan.prefill) {
                Silence(out + i, n - i);
                break;
            }
            m_state = State::Playing;  // m_fade is 0 here, so it fades in
        }
        if (backlog > m_plan.highWater) {
            CatchUp(m_pending.data(), m_plan.reserve);
            m_pendingPos = 0;
            m_pendingLen = m_plan.reserve;
            // Goes round again so that the backlog is measured afresh after the cut.
            continue;
        }
        if (m_state == State::Draining && backlog >= m_plan.prefill) {
            m_state = State::Playing;  // data came back in time: fade in again
        }
        if (m_state == State::Playing && backlog <= m_plan.reserve) {
            // Running dry: what is left fades out, then silence until the prefill is back.
            m_counters.underruns.fetch_add(1, std::memory_order_relaxed);
            m_state = State::Draining;
            // Spreads the fade over exactly what is left: from full level with 120 samples, each
            // step is 1/120. An empty ring divides by 1.
            m_drainStep = m_fade / static_cast<float>(std::max<std::size_t>(backlog, 1));
        }
        if (m_state == State::Draining) {
            const std::size_t m = std::min(n - i, backlog);
            Play(out + i, m, 0.0F, m_drainStep);
            i += m;
            // The second test also covers an empty backlog, where no sample is played and only the
            // change to Waiting lets the loop go on.
            if (m_fade <= 0.0F || m == backlog) {
                m_state = State::Waiting;
                m_fade = 0.0F;
            }
            continue;
        }
        // At least 1, since a backlog within the reserve has become Draining above. From 800
        // samples, a request for 480 leaves 320; the next can take 170 here before the last 150
        // start to drain.
        const std::size_t m = std::min(n - i, backlog - m_plan.reserve);
        Play(out + i, m, 1.0F, m_fadeStep);
        i += m;
    }
    return n;
}

}  // namespace vq::audio
