#include "view/neural_tap.h"

namespace vq::view {

void CNeuralTap::SetFilter(std::uint32_t t, const vq::dsp::FilterSettings& settings) {
    m_filter[t & 1].Configure(settings);
    if (static_cast<std::int32_t>(t & 1) == m_spikeTrace) {
        RestartSpikes();  // the noise level of the old filter says nothing about the new one
    }
}

void CNeuralTap::Restart() {
    for (vq::dsp::CTraceFilter& f : m_filter) {
        f.Reset();
    }
    RestartSpikes();
}

void CNeuralTap::RestartSpikes() {
    m_detector.Reset();
    m_overlay.Reset();
    m_crossed = false;
}

void CNeuralTap::WatchSpikes(const vq::capture::TriggerSource* source) {
    if (source != m_source) {
        m_source = source;
        m_spikeTrace = -1;
        RestartSpikes();
    }
}

}  // namespace vq::view
