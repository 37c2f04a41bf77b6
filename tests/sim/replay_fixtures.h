#pragma once
// Small recordings written from the formats' published layouts, for the replay tests: every
// fixture holds `Value(channel, frame)` for its channels (electrode channels first, then the
// analog ones), in the format's own encoding.
#include <cstdint>
#include <string>
#include <vector>

namespace vq::sim::test {

// A recording as the tests know it: its channels' names, physical scales and samples.
struct FixtureChannel {
    std::string name;
    bool electrode = true;
    double uvPerBit = 0.195;
    double offsetUv = 0.0;  // physical value of raw 0
};

struct Fixture {
    std::string path;                    // what --replay is given
    std::vector<std::string> extraArgs;  // further options (raw replay)
    double rate = 30000;
    std::uint32_t frames = 3000;
    std::vector<FixtureChannel> channels;
    // Stored value of channel c at frame f, as the file's reader returns it (signed).
    std::int16_t Raw(std::uint32_t c, std::uint32_t f) const { return Value(c, f); }
    double TruthUv(std::uint32_t c, std::uint32_t f) const {
        return Raw(c, f) * rawFactor * channels[c].uvPerBit + channels[c].offsetUv;
    }
    // Stored values are Raw() times this (24-bit files use more of their range).
    int rawFactor = 1;

    // Distinct, deterministic samples within +-12000.
    static std::int16_t Value(std::uint32_t c, std::uint32_t f) {
        const std::uint32_t h = (f * 2654435761u) ^ (c * 40503u + 17u);
        return static_cast<std::int16_t>(static_cast<int>((h >> 7) % 24001u) - 12000);
    }
};

// Each writes its recording below `dir` (created) and describes it.
Fixture WriteOeBinary(const std::string& dir);
Fixture WriteOeLegacy(const std::string& dir);
Fixture WriteSpikeGlx(const std::string& dir);
Fixture WriteSpikeGlxNi(const std::string& dir);
Fixture WriteIntanTraditional(const std::string& dir);
Fixture WriteIntanVersion1(const std::string& dir);  // 60-sample blocks, older header
Fixture WriteIntanSplit(const std::string& dir);
Fixture WriteEdf(const std::string& dir);  // electrode scales differ: rescaled
Fixture WriteBdf(const std::string& dir);  // 24-bit: a coarser common scale
Fixture WriteNwb(const std::string& dir);
Fixture WriteWav(const std::string& dir);
Fixture WriteFlac(const std::string& dir);
Fixture WriteRaw(const std::string& dir);

// A file holding `bytes`.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);

}  // namespace vq::sim::test
