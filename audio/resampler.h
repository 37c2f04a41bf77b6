#pragma once
// Band-limited conversion from the acquisition rate to the output device's rate (libsoxr), in
// pull form: asking for n output samples draws as many input samples from the source as the
// conversion needs. Equal rates pass samples straight through.
#include <cstddef>
#include <vector>

#include "audio/sample_source.h"

struct soxr;

namespace vq::audio {

class CResampler : public CSampleSource {
  public:
    // `source` must outlive the resampler. Rates in samples per second.
    CResampler(CSampleSource& source, double inputRate, double outputRate);
    ~CResampler() override;
    CResampler(const CResampler&) = delete;
    CResampler& operator=(const CResampler&) = delete;

    // False when the conversion could not be set up (Produce then gives silence).
    bool Ok() const { return m_passThrough || m_soxr != nullptr; }
    bool PassThrough() const { return m_passThrough; }
    // The conversion's own delay in output samples (0 when passing through).
    double DelaySamples() const;

    // CSampleSource: always fills all `n` samples.
    std::size_t Produce(float* out, std::size_t n) override;

  private:
    static std::size_t Supply(void* self, const void** data, std::size_t requested);

    CSampleSource& m_source;
    bool m_passThrough;
    soxr* m_soxr = nullptr;
    std::vector<float> m_input;
};

}  // namespace vq::audio
