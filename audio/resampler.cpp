// The soxr stream with an input function that pulls from the source.
#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace vq::audio {

namespace {

// Input drawn per call of the input function: small enough that the source is asked often
// (its latency control sees fresh backlogs), large enough to keep call overhead low.
constexpr std::size_t kInputChunk = 64;
constexpr unsigned kLog2DftSize = 10;

}  // namespace

CResampler::CResampler(CSampleSource& source, double inputRate, double outputRate)
    : m_source(source),
      m_passThrough(std::abs(inputRate - outputRate) < 0.5),
      m_input(kInputChunk) {
    if (m_passThrough || !(inputRate > 0.0) || !(outputRate > 0.0)) {
        return;
    }
    // High quality (passband to 91 % of the input's Nyquist frequency, ripple far under
    // 0.1 dB) with a minimum phase and small transform blocks: the stream then runs about
    // 5 ms ahead of its output instead of 30 ms, and draws its input in small steady steps.
    // The ear does not hear the phase; it would hear the delay.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ | SOXR_MINIMUM_PHASE, 0);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.log2_min_dft_size = kLog2DftSize;
    runtime.log2_large_dft_size = kLog2DftSize;
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(inputRate, outputRate, 1, &error, &io, &quality, &runtime);
    if (error != nullptr) {
        soxr_delete(m_soxr);
        m_soxr = nullptr;
        return;
    }
    if (soxr_set_input_fn(m_soxr, &CResampler::Supply, this, kInputChunk) != nullptr) {
        soxr_delete(m_soxr);
        m_soxr = nullptr;
    }
}

CResampler::~CResampler() {
    soxr_delete(m_soxr);
}

double CResampler::DelaySamples() const {
    return m_soxr != nullptr ? soxr_delay(m_soxr) : 0.0;
}

std::size_t CResampler::Supply(void* self, const void** data, std::size_t requested) {
    auto* r = static_cast<CResampler*>(self);
    const std::size_t n = std::clamp<std::size_t>(requested, 1, r->m_input.size());
    const std::size_t got = r->m_source.Produce(r->m_input.data(), n);
    // A live stream never ends: a source that has nothing gives silence instead.
    if (got < n) {
        std::fill(r->m_input.begin() + static_cast<std::ptrdiff_t>(got),
                  r->m_input.begin() + static_cast<std::ptrdiff_t>(n), 0.0F);
    }
    *data = r->m_input.data();
    return n;
}

std::size_t CResampler::Produce(float* out, std::size_t n) {
    if (m_passThrough) {
        const std::size_t got = m_source.Produce(out, n);
        std::fill(out + got, out + n, 0.0F);
        return n;
    }
    std::size_t done = 0;
    if (m_soxr != nullptr) {
        // soxr_output returns less than asked only at the end of the input, which a live
        // stream does not have; the loop is a guard, not the normal path.
        for (int tries = 0; done < n && tries < 4; ++tries) {
            const std::size_t got = soxr_output(m_soxr, out + done, n - done);
            if (got == 0) {
                break;
            }
            done += got;
        }
    }
    std::fill(out + done, out + n, 0.0F);
    return n;
}

}  // namespace vq::audio
