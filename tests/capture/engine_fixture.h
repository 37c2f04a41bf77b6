#pragma once
// A capture engine over a plain sweep state, fed with group packets built in memory, with its
// drawing requests and events recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "capture/capture_engine.h"

namespace vq::capture::test {

// Records what the engine asks the display for and what it reports, as short strings.
class CRecorder : public IDisplaySink, public ICaptureListener {
  public:
    void AppendPoint(const std::int32_t last[2]) override {
        log.push_back("append " + std::to_string(last[0]) + " " + std::to_string(last[1]));
    }
    void DrawTriggerMarker(std::uint32_t trace, std::int32_t level) override {
        log.push_back("marker " + std::to_string(trace) + " " + std::to_string(level));
    }
    void RedrawUpTo(std::int32_t lastColumn) override {
        log.push_back("redrawUpTo " + std::to_string(lastColumn));
    }
    void RedrawAll() override { log.push_back("redrawAll"); }
    void ComputeSpectrum(std::uint32_t t) override {
        log.push_back("spectrum " + std::to_string(t));
    }
    void OnTriggered(std::uint32_t source, std::int32_t pos) override {
        log.push_back("triggered " + std::to_string(source) + " " + std::to_string(pos));
    }
    void OnSweepEnded(std::int32_t first, std::uint32_t samples) override {
        log.push_back("sweepEnded " + std::to_string(first) + " " + std::to_string(samples));
    }
    void OnSingleShotDone() override { log.push_back("singleShotDone"); }

    std::vector<std::string> log;
};

class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        sweep.m_width = 600;
        sweep.m_hDivs = 10;
        sweep.m_step = 1;
        sweep.m_points[0].assign(600, DisplayPoint{});
        sweep.m_points[1].assign(600, DisplayPoint{});
        engine.AddListener(&recorder);
        // Channel 1 on trace 0, at list position 0 of group 5.
        PutChannel(0, 1, 0);
    }

    void PutChannel(std::uint32_t t, std::uint32_t c, std::uint32_t listIndex) {
        engine.m_channel[t] = c;
        engine.m_sampling[t] = TraceSampling{2, 5, listIndex};
        sweep.m_activeTraces.push_back(t);
        sweep.m_traceCount = static_cast<std::uint32_t>(sweep.m_activeTraces.size());
    }

    // One packet of `group` whose payload holds `samples` (16-bit each, padded to whole words).
    static std::vector<std::uint32_t> Packet(std::initializer_list<std::int16_t> samples,
                                             std::uint8_t group = 5) {
        const std::size_t words = (samples.size() + 1) / 2;
        std::vector<std::uint32_t> p(2 + words, 0);
        p[1] = std::uint32_t{group} << 16 | static_cast<std::uint32_t>(words) << 24;
        std::size_t k = 0;
        for (const std::int16_t s : samples) {
            p[2 + k / 2] |= std::uint32_t{static_cast<std::uint16_t>(s)} << (16 * (k % 2));
            ++k;
        }
        return p;
    }

    void Feed(std::int16_t s0, std::int16_t s1 = 0) {
        const std::vector<std::uint32_t> p = Packet({s0, s1});
        engine.OnGroupData(reinterpret_cast<const vq::link::PacketHeader*>(p.data()));
    }
    void FeedN(std::size_t n, std::int16_t s0, std::int16_t s1 = 0) {
        for (std::size_t i = 0; i < n; ++i) {
            Feed(s0, s1);
        }
    }

    // Lines of the log that start with `what`.
    std::vector<std::string> Logged(const std::string& what) const {
        std::vector<std::string> out;
        for (const std::string& line : recorder.log) {
            if (line.rfind(what, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    CSweepState sweep;
    CRecorder recorder;
    CCaptureEngine engine{sweep, recorder};
};

}  // namespace vq::capture::test
