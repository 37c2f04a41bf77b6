// Recordings of every supported format, written from their layouts, replayed through the
// engine into real shared memory and read back through the link: what reaches the ring is
// what the file holds, in the records' scaling, on the recording's time line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "link/packets.h"
#include "replay_fixtures.h"
#include "sim/replay/nwb_file.h"
#include "sim/replay/oe_legacy.h"
#include "sim/replay/recording.h"
#include "sim/replay/replay_plan.h"
#include "sim/replay/replay_source.h"
#include "sim/sim_engine.h"
#include "support/test_env.h"

namespace vq::sim {
namespace {

using replay::CReplaySource;
using test::Fixture;

// The engine and the separate generator in UnfilledChannelsKeepTheirSignalsInTheRecordsScale share
// this seed, so simulated samples can be compared tick by tick. Giving either one another seed
// would break that comparison.
constexpr std::uint64_t kSeed = 5;

// Options of the command line as the reader sees them.
replay::RecordingOptions OptionsFor(const Fixture& f) {
    replay::RecordingOptions o;
    // extraArgs is read as option and value pairs: i is the option, i + 1 its value. The bound i +
    // 1 < size skips a last option without a value, and options not named here are ignored.
    for (std::size_t i = 0; i + 1 < f.extraArgs.size(); i += 2) {
        const std::string& k = f.extraArgs[i];
        const std::string& v = f.extraArgs[i + 1];
        if (k == "--raw-rate") {
            o.rawRate = std::stod(v);
        } else if (k == "--raw-channels") {
            o.rawChannels = static_cast<std::uint32_t>(std::stoul(v));
        } else if (k == "--raw-uv-per-bit") {
            o.rawUvPerBit = std::stod(v);
        } else if (k == "--raw-offset") {
            o.rawOffset = std::stoull(v);
        }
    }
    return o;
}

// Opens the fixture's recording, plans its replay and joins both in a source. A failure is
// recorded with EXPECT, because ASSERT cannot leave a function that returns a value; the null
// result then tells the caller, which must stop with ASSERT_TRUE(source).
std::shared_ptr<CReplaySource> OpenSource(const Fixture& f, replay::ReplaySettings settings = {}) {
    std::string error;
    auto rec = replay::OpenRecording(f.path, OptionsFor(f), &error);
    EXPECT_TRUE(rec) << f.path << ": " << error;
    if (!rec) {
        return nullptr;
    }
    // The plan is made while rec still owns the recording. The move into the source below leaves
    // rec empty, so nothing may use it after that.
    auto plan = replay::PlanReplay(*rec, settings, &error);
    EXPECT_TRUE(plan) << error;
    if (!plan) {
        return nullptr;
    }
    // The plan is handed over by value, so the source does not depend on this function's optional
    // or settings after it returns.
    return std::make_shared<CReplaySource>(std::move(rec), *plan);
}

// The engine playing a source into this test's shared memory.
class ReplayEngine {
  public:
    // Opens link instance 1, builds the engine on its memory areas and publishes the
    // configuration, in that order: the engine needs the areas' addresses, and the tests ask the
    // link for labels and scalings right after construction.
    explicit ReplayEngine(std::shared_ptr<CReplaySource> source, std::uint32_t fastChannels = 0)
        : m_source(std::move(source)) {
        // Instance 1 is closed first so that every engine begins with a freshly opened link,
        // whatever the previous test left behind.
        link::LinkClose(1);
        EXPECT_EQ(link::LinkOpen(1), link::kLinkOk);
        SimOptions options;
        options.seed = kSeed;
        options.fastChannels = fastChannels;
        options.recording = m_source;
        m_engine = std::make_unique<CSimEngine>(SimAreas{link::LinkAreaData(link::kAreaReceive),
                                                         link::LinkAreaData(link::kAreaTransmit),
                                                         link::LinkAreaData(link::kAreaConfig)},
                                                options, nullptr);
        m_engine->PublishConfig();
        link::LinkResetReadPosition();
    }
    // The engine holds pointers into the link's areas, so it must go before the link closes.
    // Members are destroyed only after this body has run, which would be too late without the
    // explicit reset.
    ~ReplayEngine() {
        m_engine.reset();
        link::LinkClose(1);
    }

    CSimEngine& Engine() { return *m_engine; }

    // Runs `ticks` and hands every sample of every GroupPacket to `check`.
    void Run(std::uint64_t ticks,
             const std::function<void(std::uint32_t channel, std::uint32_t group,
                                      std::uint32_t tick, std::int16_t sample)>& check) {
        // The end is counted from the engine's present time, so a second Run goes on where the
        // first stopped: after Run(4000), Run(12000) covers ticks 4000 to 15999.
        const std::uint64_t end = m_engine->Now() + ticks;
        while (m_engine->Now() < end) {
            // The engine advances at most 3000 ticks before the packets are read, so the ring need
            // not hold a whole run. For 6500 ticks the slices are 3000, 3000 and 500.
            m_engine->RunUntil(std::min(end, m_engine->Now() + 3000));
            while (const link::PacketHeader* p = link::LinkNextPacket()) {
                // Group packets carry chid 0 and the group number in type; anything else in the
                // ring is passed over.
                if (p->chid != 0) {
                    continue;
                }
                // The k-th sample of a group packet belongs to the k-th channel of the group's
                // list. The list is the engine's present one, not one stored with the packet, so
                // channels may change group only between calls of Run, when the ring has been
                // drained.
                const auto& list = m_engine->GroupList(p->type);
                for (std::uint32_t k = 0; k < list.size(); ++k) {
                    std::int16_t s = 0;
                    // A failed ASSERT leaves only Run, not the test that called it, so the tests
                    // also count the samples they received.
                    ASSERT_TRUE(link::GroupPacketSample(p, k, &s));
                    check(list[k], p->type, p->time, s);
                }
            }
        }
    }

  private:
    std::shared_ptr<CReplaySource> m_source;
    std::unique_ptr<CSimEngine> m_engine;
};

std::string Label(std::uint32_t channel) {
    // 16 characters and a terminating zero; zero-filled, so the label reads as an empty string if
    // the call fails without writing.
    char label[17] = {};
    EXPECT_EQ(
        link::LinkGetChannelLabel(static_cast<std::int32_t>(channel), label, nullptr, nullptr),
        link::kLinkOk);
    return label;
}

// The scaling record of a channel as the link reports it: anaMax in the given unit corresponds to
// digMax in raw units, so one raw unit is worth anaMax / digMax.
struct Scaling {
    std::int16_t digMax;
    std::int32_t anaMax;
    std::string unit;
};
Scaling ScalingOf(std::uint32_t channel) {
    link::ScalingRecord s{};
    EXPECT_EQ(link::LinkGetChannelScaling(static_cast<std::int32_t>(channel), &s), link::kLinkOk);
    // strnlen bounds the unit by its field, since a unit that fills the field would have no
    // terminating zero.
    return {s.digMax, s.anaMax, std::string(s.unit, strnlen(s.unit, sizeof s.unit))};
}

// One recording format under test. The name serves as the test's suffix and as its folder, so it
// must be unique and hold only letters, digits and underscores.
struct FormatCase {
    const char* name;
    Fixture (*write)(const std::string& dir);
    const char* format;  // Format() of the opened recording starts with it
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of the bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplayFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Every channel of the recording reaches the ring: electrode channels on 1.., the others on
// 129.., each sample equal to the file's (bit for bit where the scale passes through, else
// the physical value to within rounding), looping at the end; labels and scaling records
// describe them.
TEST_P(ReplayFormatTest, RingCarriesTheFilesSamples) {
    const FormatCase& c = GetParam();
    // Each format writes into a folder of its own, so one case's files cannot be picked up when
    // another folder is searched for a recording.
    const Fixture f = c.write(vq::test::TempDir() + "/" + c.name);
    auto source = OpenSource(f);
    ASSERT_TRUE(source);
    const replay::CRecording& rec = source->Recording();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(rec.Format().rfind(c.format, 0), 0u) << rec.Format();
    EXPECT_EQ(rec.Frames(), f.frames);
    EXPECT_EQ(rec.SampleRate(), f.rate);
    ASSERT_EQ(rec.Channels().size(), f.channels.size());

    // Link channel of each fixture channel, in order of kind.
    std::vector<std::uint32_t> linkOf(f.channels.size());
    std::uint32_t nextElectrode = 1;
    std::uint32_t nextAnalog = kFirstAnalogIn;
    // Starts above any real scale, so the first electrode channel replaces it. Without electrodes
    // it stays unused, as the expected front-end scale is then 0.
    double finest = 1e300;
    for (std::size_t k = 0; k < f.channels.size(); ++k) {
        linkOf[k] = f.channels[k].electrode ? nextElectrode++ : nextAnalog++;
        if (f.channels[k].electrode) {
            finest = std::min(finest, f.channels[k].uvPerBit);
        }
    }
    ReplayEngine run(source);
    for (std::uint32_t l : linkOf) {
        // Channels that do not start in group 5 are moved there before the run. Each then delivers
        // one sample per tick from tick 0, which the exact count at the end relies on.
        if (run.Engine().ChannelGroup(l) != 5) {
            ASSERT_TRUE(run.Engine().ApplySampling(l, 0, 5)) << l;
        }
    }
    const replay::ReplayPlan& plan = source->Plan();
    std::map<std::uint32_t, double> published;  // uV per A/D unit as the records say
    for (std::size_t k = 0; k < f.channels.size(); ++k) {
        SCOPED_TRACE("channel " + f.channels[k].name);
        EXPECT_EQ(Label(linkOf[k]), f.channels[k].name.substr(0, 16));
        // This channel has no scaling record to check, so it gets no entry in published either;
        // the sample check below looks its entry up for that reason.
        if (linkOf[k] == kNoScalingChannel) {
            continue;
        }
        // The plan holds one scale for all front-end channels but a separate one for each analog
        // input, indexed from the first analog channel.
        const double scale = f.channels[k].electrode
                                 ? plan.frontEndUvPerBit
                                 : plan.analogUvPerBit[linkOf[k] - kFirstAnalogIn];
        const Scaling s = ScalingOf(linkOf[k]);
        // The pair that carries the scale best, never worse than anaMax rounded over 32764.
        EXPECT_GE(s.digMax, 16384);
        // Scales are kept in uV per unit, while a record may be in mV: 312.5 uV per unit is
        // compared as 0.3125 mV.
        const double perBit = s.unit == "mV" ? scale / 1000 : scale;
        if (s.unit != "mV") {
            EXPECT_EQ(s.unit, "uV");
        }
        // The yardstick is digMax fixed at 32764 with anaMax rounded. For 0.195 that gives 6389 /
        // 32764 = 0.1950006, whereas 6357 / 32600 is 0.195 exactly; the published pair may not be
        // further off than the yardstick.
        const double rounded = std::round(32764 * perBit) / 32764;
        EXPECT_LE(std::fabs(static_cast<double>(s.anaMax) / s.digMax - perBit),
                  std::fabs(rounded - perBit));
        // Turned back to uV per unit whatever the record's unit, so the sample check can use it
        // without looking at the unit again.
        published[linkOf[k]] =
            static_cast<double>(s.anaMax) / s.digMax * (s.unit == "mV" ? 1000 : 1);
    }
    // Front-end scale: the electrodes' own when they share one, else the finest (24-bit
    // data: the scale that holds the full range in 16 bits).
    if (f.rawFactor == 1) {
        // nextElectrode still at 1 means that the recording has no electrode channel, and the plan
        // then leaves the front-end scale at 0.
        EXPECT_DOUBLE_EQ(plan.frontEndUvPerBit, nextElectrode == 1 ? 0.0 : finest);
    } else {
        // 262144 uV spread over 32767 steps is about 8.0002 uV per unit, the common scale expected
        // of the 24-bit fixture.
        EXPECT_NEAR(plan.frontEndUvPerBit, 262144.0 / 32767, 1e-3);
    }
    std::uint64_t checked = 0;
    std::uint64_t wrong = 0;
    // Two full passes and 500 ticks more: with 3000 frames that is 6500 ticks, so the step from
    // the last frame back to the first is crossed twice.
    run.Run(2 * f.frames + 500,
            [&](std::uint32_t ch, std::uint32_t group, std::uint32_t tick, std::int16_t sample) {
                if (group != 5) {
                    return;
                }
                const auto it = std::find(linkOf.begin(), linkOf.end(), ch);
                if (it == linkOf.end()) {
                    return;
                }
                const auto k = static_cast<std::uint32_t>(it - linkOf.begin());
                // The engine starts at tick 0 and plays one frame per tick from frame 0, so the
                // remainder is the frame: tick 3000 is frame 0 again and tick 6499 is frame 499.
                const std::uint32_t frame = tick % f.frames;
                const auto& fc = f.channels[k];
                const double scale =
                    fc.electrode ? plan.frontEndUvPerBit : plan.analogUvPerBit[ch - kFirstAnalogIn];
                ++checked;
                // Stored values can pass through unchanged only if the channel already has the
                // plan's scale, raw 0 means 0 uV and the file holds the values without a factor.
                // Then the comparison is exact.
                if (scale == fc.uvPerBit && fc.offsetUv == 0.0 && f.rawFactor == 1) {
                    wrong += sample != f.Raw(k, frame);
                    // Read with the published record: within half an A/D step of the file's.
                    if (const auto p = published.find(ch); p != published.end()) {
                        wrong += std::fabs(sample * p->second - f.Raw(k, frame) * fc.uvPerBit) >
                                 0.5 * scale;
                    }
                } else {
                    // For a rescaled channel the expected sample is the physical value in steps of
                    // the plan's scale, limited to 16 bits. One unit of difference is allowed,
                    // since both sides round.
                    const double expected =
                        std::clamp(std::round(f.TruthUv(k, frame) / scale), -32768.0, 32767.0);
                    wrong += std::fabs(sample - expected) > 1.0;
                }
            });
    // The callback judges only samples that arrive, so a silent channel would pass unnoticed
    // without this count. Eight channels of 3000 frames must give 6500 * 8 = 52000 checks.
    EXPECT_EQ(checked, (2ull * f.frames + 500) * f.channels.size());
    // Mismatches are counted rather than reported one by one, which keeps a failure to a single
    // line; the source's own error is printed with it.
    EXPECT_EQ(wrong, 0u) << source->Error();
}

// Runs the test above once per format, named after the case. "Intan RHD (one file" is left open on
// purpose: it is only a prefix, long enough to tell the split layout from the traditional file.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReplayFormatTest,
    ::testing::Values(FormatCase{"oe_binary", test::WriteOeBinary, "Open Ephys binary"},
                      FormatCase{"oe_legacy", test::WriteOeLegacy, "Open Ephys legacy"},
                      FormatCase{"spikeglx", test::WriteSpikeGlx, "SpikeGLX"},
                      FormatCase{"spikeglx_ni", test::WriteSpikeGlxNi, "SpikeGLX"},
                      FormatCase{"intan_rhd", test::WriteIntanTraditional, "Intan RHD"},
                      FormatCase{"intan_rhd_v1", test::WriteIntanVersion1, "Intan RHD"},
                      FormatCase{"intan_split", test::WriteIntanSplit, "Intan RHD (one file"},
                      FormatCase{"edf", test::WriteEdf, "EDF+"},
                      FormatCase{"bdf", test::WriteBdf, "BDF+"},
                      FormatCase{"nwb", test::WriteNwb, "NWB"},
                      FormatCase{"wav", test::WriteWav, "WAV"},
                      FormatCase{"flac", test::WriteFlac, "FLAC"},
                      FormatCase{"raw", test::WriteRaw, "raw int16"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A recording with its own scale: the channels it leaves keep the simulated signals, in the
// scale the front-end records now carry.
TEST(ReplayMappingTest, UnfilledChannelsKeepTheirSignalsInTheRecordsScale) {
    const Fixture f = test::WriteOeBinary(vq::test::TempDir() + "/unfilled");
    auto source = OpenSource(f);
    ASSERT_TRUE(source);
    ReplayEngine run(source);
    // Channels 40 and 140 are not filled by this eight-channel recording. They are moved to full
    // rate so that each yields a sample at every tick, one on the front-end side and one among the
    // analog inputs.
    ASSERT_TRUE(run.Engine().ApplySampling(40, 0, 5));
    ASSERT_TRUE(run.Engine().ApplySampling(140, 0, 5));
    // Built with the engine's seed, it returns the values the engine should be playing, in the
    // simulator's own scale of 0.25 uV per bit.
    const CSignalGenerator generator(kSeed);
    std::uint64_t checked = 0;
    run.Run(3000, [&](std::uint32_t ch, std::uint32_t group, std::uint32_t tick, std::int16_t s) {
        // Channel 9 is also unfilled and is left in group 4, where it starts, so a channel that
        // nobody moved is covered as well.
        if (ch == 40 || (ch == 9 && group == 4)) {
            // 0.25 uV per simulated bit, 0.195 per bit of the records.
            EXPECT_NEAR(s * 0.19499999284744263, generator.Sample(ch, tick) * 0.25, 0.0975 + 1e-9);
            ++checked;
        } else if (ch == 140) {
            EXPECT_EQ(s, generator.Sample(ch, tick));  // analog inputs keep their own records
            ++checked;
        }
    });
    // Channels 40 and 140 deliver a sample at each of the 3000 ticks, channel 9 at every third
    // one.
    EXPECT_EQ(checked, 3000u * 2 + 1000u);
    const Scaling s40 = ScalingOf(40);
    // An unfilled front-end channel carries the recording's scale too, so its record must meet the
    // same bound as that of a filled one.
    EXPECT_LE(std::fabs(static_cast<double>(s40.anaMax) / s40.digMax - 0.19499999284744263),
              std::fabs(std::round(32764 * 0.19499999284744263) / 32764 - 0.19499999284744263));
    EXPECT_EQ(Label(40), "chan40");
    // The analog scale is set per input, so an input the recording leaves alone keeps its usual
    // record.
    EXPECT_EQ(ScalingOf(140).anaMax, kAnalogAnaMax);
}

// The record's pair carries a recording's scale exactly where a pair can: 0.05 uV per bit was
// published as 1638/32764 (0.0122 % low, 0.6 A/D steps off at full scale).
TEST(ReplayScalingRecord, ThePairCarriesTheScale) {
    struct Case {
        double uvPerBit;
        bool analog;
        std::int32_t digMax, anaMax;
        const char* unit;
    };
    // Each pair is exact: 32760 * 0.05 = 1638, 32600 * 0.195 = 6357, 32764 * 0.25 = 8191, and for
    // the analog case, in mV, 32752 * 0.3125 = 10235.
    for (const Case& c :
         {Case{0.05, false, 32760, 1638, "uV"}, Case{0.195, false, 32600, 6357, "uV"},
          Case{0.25, false, 32764, 8191, "uV"}, Case{312.5, true, 32752, 10235, "mV"}}) {
        std::int32_t digMax = 0;
        std::int32_t anaMax = 0;
        const char* unit = nullptr;
        ASSERT_TRUE(replay::ScalingRecord(c.uvPerBit, c.analog, &digMax, &anaMax, &unit));
        EXPECT_EQ(digMax, c.digMax) << c.uvPerBit;
        EXPECT_EQ(anaMax, c.anaMax) << c.uvPerBit;
        EXPECT_STREQ(unit, c.unit);
        // Every value read with the record is within half an A/D step of the file's.
        const double perBit = (c.analog ? 1000.0 : 1.0) * anaMax / digMax;
        // A scale error grows in proportion to the value, so testing the largest raw value, 32767,
        // bounds it for all smaller ones.
        EXPECT_LE(std::fabs(32767 * perBit - 32767 * c.uvPerBit), 0.5 * c.uvPerBit) << c.uvPerBit;
    }
    // No exact pair: the closest, far closer than the rounded one.
    std::int32_t digMax = 0;
    std::int32_t anaMax = 0;
    const char* unit = nullptr;
    ASSERT_TRUE(replay::ScalingRecord(0.1234567, false, &digMax, &anaMax, &unit));
    // The rounded pair would be 4045 / 32764, about 0.1234587; searching over digMax as well must
    // come at least twenty times closer.
    EXPECT_LT(std::fabs(static_cast<double>(anaMax) / digMax - 0.1234567), 1e-7);  // 2e-6 rounded
    // At 1e-6 uV per unit even 32764 units make only 0.03 uV, so no whole anaMax of 1 or more
    // comes near the scale, and the function has to report failure.
    EXPECT_FALSE(replay::ScalingRecord(1e-6, false, &digMax, &anaMax, &unit));
}

// The start line names a scale that is only approximated, and nothing when every pair is exact.
TEST(ReplayScalingRecord, TheResidualIsStatedOnlyWhereThereIsOne) {
    // Only the scales set here count: entries left at their defaults are not mentioned in the
    // result.
    replay::ReplayPlan plan;
    plan.frontEndUvPerBit = 0.05;
    plan.analogUvPerBit[0] = 312.5;
    // 0.05 and 312.5 both have exact pairs, so there is nothing to state.
    EXPECT_EQ(replay::ScaleResidual(plan), "");
    plan.frontEndUvPerBit = 0.1234567;
    // Index 2 is the third analog input, hence ainp3 in the text, and 0.1234567e3 is the 123.4567
    // expected there.
    plan.analogUvPerBit[2] = 0.1234567e3;
    const std::string said = replay::ScaleResidual(plan);
    EXPECT_EQ(said.rfind("electrode channels at 0.1234567 uV/bit published as ", 0), 0u) << said;
    EXPECT_NE(said.find("; ainp3 at 123.4567 uV/bit published as "), std::string::npos) << said;
    // ainp1 still has its exact 312.5 and must stay out of the text although other channels are
    // now listed.
    EXPECT_EQ(said.find("ainp1"), std::string::npos) << said;
    EXPECT_NE(said.find(" %)"), std::string::npos) << said;
}

TEST(ReplayMappingTest, ChannelListStartAndOrder) {
    const Fixture f = test::WriteOeBinary(vq::test::TempDir() + "/list");
    replay::ReplaySettings settings;
    // The list counts from 1 in the file's order, six electrode channels and then two analog ones,
    // so 8 is the second analog channel. Electrode and analog entries are numbered separately on
    // the link side.
    settings.channels = "5-6,2,8";  // CH5, CH6, CH2 on 1..3; ADC2 on ainp1
    settings.startSeconds = 0.05;   // frame 1500
    auto source = OpenSource(f, settings);
    ASSERT_TRUE(source);
    ReplayEngine run(source);
    EXPECT_EQ(Label(1), "CH5");
    EXPECT_EQ(Label(3), "CH2");
    EXPECT_EQ(Label(4), "chan4");
    // Channel 4 gets nothing from the list and keeps the simulator's default label.
    EXPECT_EQ(Label(129), "ADC2");
    // Indexed by link channel: 1, 2 and 3 play file channels 4, 5 and 1, counted from 0. Entry 0
    // only fills the place of a channel number that does not exist.
    const std::uint32_t fileOf[] = {0, 4, 5, 1};
    std::uint64_t checked = 0;
    run.Run(4000, [&](std::uint32_t ch, std::uint32_t group, std::uint32_t tick, std::int16_t s) {
        if (group != 5) {
            return;
        }
        // Playback begins at frame 1500 of 3000: tick 1499 is frame 2999, tick 1500 is frame 0,
        // and tick 3000 is frame 1500 again. A loop returns to the start of the file, not to the
        // chosen start.
        const std::uint32_t frame = (tick + 1500) % f.frames;
        if (ch >= 1 && ch <= 3) {
            EXPECT_EQ(s, f.Raw(fileOf[ch], frame)) << ch << " at " << tick;
            ++checked;
        } else if (ch == 129) {
            EXPECT_EQ(s, f.Raw(7, frame));
            ++checked;
        }
    });
    // Link channels 1 to 3 and 129 must each deliver every tick; none is moved here, so this also
    // requires that they start in group 5.
    EXPECT_EQ(checked, 4u * 4000);
    // The first pass is only the 1500 frames left after the start, so it ends at tick 1500, where
    // the frame is 0 and the loop count steps from 0 to 1.
    EXPECT_EQ(source->FrameAt(1500), 0u);
    EXPECT_EQ(source->LoopsAt(1499), 0u);
    EXPECT_EQ(source->LoopsAt(1500), 1u);
    EXPECT_EQ(source->EndTick(), 1500u);
}

// Several continuous streams: the first unless one is named, by the option or by the path of
// its continuous.dat.
TEST(ReplayMappingTest, OpenEphysStreamIsChosenByNameOrPath) {
    const std::string dir = vq::test::TempDir() + "/streams";
    const Fixture f = test::WriteOeBinary(dir);
    const std::string rec = dir + "/experiment1/recording1";
    std::ifstream in(rec + "/structure.oebin");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Adds a second stream before the last closing bracket of the file. This depends on that
    // bracket being the one that ends the list of streams; the text begins with a comma because a
    // stream already stands before it.
    text.insert(text.rfind(']'),
                ", {\"folder_name\": \"NI-101.0/\", \"sample_rate\": 30000, "
                "\"channels\": [{\"channel_name\": \"AI0\", \"bit_volts\": 0.0003, "
                "\"units\": \"V\"}, {\"channel_name\": \"AI1\", \"bit_volts\": 0.0003, "
                "\"units\": \"V\"}]}");
    test::WriteText(rec + "/structure.oebin", text);
    // 400 bytes are 100 frames of two 16-bit channels, which is the frame count expected below.
    test::WriteBytes(rec + "/continuous/NI-101.0/continuous.dat",
                     std::vector<std::uint8_t>(400, 1));
    struct Case {
        std::string path;
        std::string stream;
        std::size_t channels;
        const char* first;
    };
    // With a folder the first stream is the default and the option picks another; a path to a
    // continuous.dat picks its own stream with no option set.
    const Case cases[] = {
        {dir, "", f.channels.size(), "CH1"},
        {dir, "NI-101.0", 2, "AI0"},
        {rec + "/structure.oebin", "NI-101.0", 2, "AI0"},
        {rec + "/continuous/NI-101.0/continuous.dat", "", 2, "AI0"},
        {rec + "/continuous/Rhythm_FPGA-100.0/continuous.dat", "", f.channels.size(), "CH1"},
    };
    for (const Case& c : cases) {
        replay::RecordingOptions o;
        o.stream = c.stream;
        std::string error;
        auto r = replay::OpenRecording(c.path, o, &error);
        ASSERT_TRUE(r) << c.path << ": " << error;
        EXPECT_EQ(r->Channels().size(), c.channels) << c.path;
        EXPECT_EQ(r->Channels().front().name, c.first) << c.path;
        // Two channels identify the added stream. Its channels are given in volts, and they must
        // come out as analog.
        if (c.channels == 2) {
            EXPECT_EQ(r->Frames(), 100u);
            EXPECT_EQ(r->Channels()[1].kind, replay::ChannelKind::Analog);
        }
    }
}

TEST(ReplayMappingTest, ChannelListsAreParsedOrRefused) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> indices;  // empty: refused
    };
    // The recording is taken to have 20 channels, so "20" is the last one accepted and "21" the
    // first one refused. Accepted numbers become indices from 0 in the order written, which is why
    // 3 gives a 2 at the end.
    const Case cases[] = {
        {"9-16,3", {8, 9, 10, 11, 12, 13, 14, 15, 2}},
        {"1", {0}},
        {"20", {19}},
        {"21", {}},
        {"0", {}},
        {"3-1", {}},
        {"1,,2", {}},
        {"a", {}},
        {"-4", {}},
        {"99999999999", {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto list = replay::ParseChannelList(c.text, 20, &error);
        if (c.indices.empty()) {
            EXPECT_FALSE(list) << c.text;
            // The message has to name the option, so that a user can tell which argument was
            // refused.
            EXPECT_NE(error.find("--replay-channels"), std::string::npos) << c.text;
        } else {
            ASSERT_TRUE(list) << c.text << ": " << error;
            EXPECT_EQ(*list, c.indices) << c.text;
        }
    }
}

TEST(ReplayMappingTest, ChannelFilesSortAsPeopleNumberThem) {
    std::vector<std::string> names = {"100_CH10", "100_CH2",    "100_CH1",
                                      "100_AUX1", "100_CH002a", "100_CH02"};
    // Digits compare as numbers, so CH2 comes before CH10. CH2 and CH02 have equal numbers but
    // must still be ordered, since std::sort does not keep the order of names that compare equal.
    std::sort(names.begin(), names.end(), replay::NaturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"100_AUX1", "100_CH1", "100_CH2", "100_CH02",
                                               "100_CH002a", "100_CH10"}));
}

// A 44.1 kHz sine resampled to 30 kS/s: the band-limited resampler keeps it within a bit or
// two, across the loop too (the file holds whole periods).
TEST(ReplayResamplingTest, OtherRatesArriveResampledOnTheSameTimeLine) {
    const std::string path = vq::test::TempDir() + "/sine44k.raw";
    std::vector<std::uint8_t> bytes;
    const double rate = 44100;
    const double hz = 440;  // 4410 samples: 0.1 s, 44 whole periods
    // 440 Hz for 0.1 s is 44 whole periods, so the last sample runs on into the first and the loop
    // adds no step that the resampler would smear.
    for (int i = 0; i < 4410; ++i) {
        const auto v = static_cast<std::int16_t>(
            std::lround(10000 * std::sin(2 * std::numbers::pi * hz * i / rate)));
        // Samples are written low byte first. The cast to unsigned keeps the bit pattern of
        // negative values for the mask and the shift.
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    test::WriteBytes(path, bytes);
    Fixture f;
    f.path = path;
    f.extraArgs = {"--raw-rate", "44100", "--raw-channels", "1", "--raw-uv-per-bit", "0.25"};
    auto source = OpenSource(f);
    ASSERT_TRUE(source);
    // 4410 frames at 44.1 kHz last 0.1 s, which is 3000 ticks at 30 kS/s.
    EXPECT_EQ(source->EndTick(), 3000u);
    ReplayEngine run(source);
    double worst = 0;
    // 9000 ticks are three passes. The expected sine is computed from the running tick without any
    // wrap, so a slip in time at a loop would show as a growing error.
    run.Run(9000, [&](std::uint32_t ch, std::uint32_t group, std::uint32_t tick, std::int16_t s) {
        if (ch != 1 || group != 5 || tick < 300) {
            return;  // the resampler's start-up transient
        }
        const double expected = 10000 * std::sin(2 * std::numbers::pi * hz * tick / 30000.0);
        worst = std::max(worst, std::fabs(s - expected));
    });
    // Three units on an amplitude of 10000, for both roundings and the resampler's own error.
    EXPECT_LT(worst, 3.0);
}

// Slower groups get their group's anti-aliased samples; the channel moves between groups on
// the same time line.
TEST(ReplayResamplingTest, SlowGroupsAreAntiAliasedAndMovesKeepTheTimeLine) {
    const std::string path = vq::test::TempDir() + "/mixed.raw";
    const int frames = 30000;
    // Both sines complete whole periods in the one second of the file. Their sum peaks at no more
    // than 9000, well inside 16 bits.
    auto slow = [](double t) { return 6000 * std::sin(2 * std::numbers::pi * 10 * t); };
    auto fast = [](double t) { return 3000 * std::sin(2 * std::numbers::pi * 7000 * t); };
    std::vector<std::uint8_t> bytes;
    std::vector<std::int16_t> values;
    for (int i = 0; i < frames; ++i) {
        const double t = i / 30000.0;
        values.push_back(static_cast<std::int16_t>(std::lround(slow(t) + fast(t))));
        bytes.push_back(
            static_cast<std::uint8_t>(static_cast<std::uint16_t>(values.back()) & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(values.back()) >> 8));
    }
    test::WriteBytes(path, bytes);
    Fixture f;
    f.path = path;
    f.extraArgs = {"--raw-rate", "30000", "--raw-channels", "1", "--raw-uv-per-bit", "0.25"};
    auto source = OpenSource(f);
    ASSERT_TRUE(source);
    ReplayEngine run(source);
    // Group 5 comes up twice, so a return from slower groups to unfiltered samples is covered. Six
    // runs of 3000 ticks stay within the file's 30000 frames.
    for (std::uint32_t group : {5u, 1u, 4u, 2u, 5u, 3u}) {
        SCOPED_TRACE("group " + std::to_string(group));
        // Asks for a move only if the channel is not already in the group; the short circuit skips
        // ApplySampling otherwise.
        ASSERT_TRUE(run.Engine().ChannelGroup(1) == group ||
                    run.Engine().ApplySampling(1, 0, group));
        std::uint64_t n = 0;
        double worst = 0;
        run.Run(3000, [&](std::uint32_t ch, std::uint32_t g, std::uint32_t tick, std::int16_t s) {
            if (ch != 1) {
                return;
            }
            EXPECT_EQ(g, group);
            ++n;
            // Time comes from the packet's own tick, with no allowance for delay. A filter that
            // shifted the signal, or a move that restarted the recording, would miss the expected
            // values.
            const double t = (tick % frames) / 30000.0;
            if (group == 5) {
                // At full rate nothing is filtered: the 7 kHz part must still be there, bit for
                // bit.
                EXPECT_EQ(s, values[tick % frames]);
            } else if (group == 4) {
                // 10 kS/s: 7 kHz lies above its Nyquist frequency and is gone.
                worst = std::max(worst, std::fabs(s - slow(t)));
            } else {
                worst = std::max(worst, std::fabs(s - slow(t)));
            }
        });
        // One sample per group period: group 4, at 10 kS/s, gives 1000 samples for 3000 ticks.
        EXPECT_EQ(n, 3000u / kGroupPeriod[group]);
        // If the 7 kHz part came through or folded down, to 3 kHz at 10 kS/s, the difference would
        // reach thousands. In group 5 worst stays 0, as the exact comparison is used there.
        EXPECT_LT(worst, 8.0);  // of 3000 at 7 kHz and 6000 at 10 Hz
    }
}

// A many-channel rig plays every channel of a recording at full rate: each of channels
// 1..N gets every frame of the file, unchanged, across the loop; the recording's channels
// beyond N play in the groups the start-up map gives them (65..128: none).
TEST(ReplayRigTest, FastChannelsPlayEveryFrameOfTheirRecordingChannels) {
    struct Case {
        std::uint32_t channels;  // in the recording
        std::uint32_t fast;
    };
    // The cases cover a full rig, a smaller one, a recording wider than the fast channels and a
    // rig wider than its recording. Each pass writes the same path again, which works because the
    // source and engine of the pass before have been destroyed by then.
    for (const Case c : {Case{128, 128}, Case{32, 32}, Case{96, 64}, Case{40, 128}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, fast " + std::to_string(c.fast));
        constexpr std::uint32_t kFrames = 2000;
        const std::string path = vq::test::TempDir() + "/rig.raw";
        std::vector<std::uint8_t> bytes;
        // Raw files are interleaved: all channels of frame 0, then all of frame 1, each value low
        // byte first.
        for (std::uint32_t f = 0; f < kFrames; ++f) {
            for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
                const auto v = static_cast<std::uint16_t>(Fixture::Value(ch, f));
                bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        }
        test::WriteBytes(path, bytes);
        Fixture f;
        f.path = path;
        f.extraArgs = {"--raw-rate",       "30000", "--raw-channels", std::to_string(c.channels),
                       "--raw-uv-per-bit", "0.195"};
        auto source = OpenSource(f);
        ASSERT_TRUE(source);
        ReplayEngine run(source, c.fast);
        // 5000 ticks, two and a half passes over 2000 frames, so each fast channel crosses the
        // loop twice.
        constexpr std::uint32_t kTicks = 5 * kFrames / 2;
        // One entry more than there are front-end channels, because link channels count from 1.
        std::vector<std::uint32_t> fastSamples(kLastFrontEnd + 1);
        std::vector<std::uint32_t> nextTick(kLastFrontEnd + 1);
        std::uint64_t wrong = 0;
        std::uint64_t outOfOrder = 0;
        run.Run(kTicks,
                [&](std::uint32_t ch, std::uint32_t group, std::uint32_t tick, std::int16_t s) {
                    if (ch > kLastFrontEnd || ch > c.channels || group != 5) {
                        return;
                    }
                    ++fastSamples[ch];
                    // Each fast channel must bring tick 0, 1, 2 and so on. A missing or repeated
                    // tick counts here even if the sample happens to be right.
                    outOfOrder += tick != nextTick[ch] ? 1 : 0;
                    nextTick[ch] = tick + 1;
                    // Link channel ch plays file channel ch - 1, and tick 2000 is frame 0 again.
                    wrong += s != Fixture::Value(ch - 1, tick % kFrames) ? 1 : 0;
                });
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(outOfOrder, 0u);
        for (std::uint32_t ch = 1; ch <= std::min(c.channels, kLastFrontEnd); ++ch) {
            // The first four channels start at full rate even when fewer are requested. With 96
            // recorded and 64 fast channels, 65 to 96 must give no group 5 samples and stay in the
            // group DefineChannel names.
            const bool fast = ch <= std::max(c.fast, 4u);
            EXPECT_EQ(fastSamples[ch], fast ? kTicks : 0u) << "channel " << ch;
            EXPECT_EQ(run.Engine().ChannelGroup(ch), fast ? 5u : DefineChannel(ch).group)
                << "channel " << ch;
        }
    }
}

// A data file shorter than its header says plays what is there, with a warning.
TEST(ReplayBadInputTest, TruncatedDataPlaysWithAWarning) {
    const std::string dir = vq::test::TempDir() + "/cut";
    Fixture f = test::WriteSpikeGlx(dir);
    const std::string meta = dir + "/run_g0_t0.imec0.ap.meta";
    std::ifstream in(meta);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "fileSizeBytes=";
    // The size is the text between the key and the end of its line; only those digits are
    // replaced, so the rest of the .meta file stays valid.
    const std::size_t at = text.find(key);
    const std::size_t end = text.find('\n', at);
    const std::uint64_t size = std::stoull(text.substr(at + key.size(), end - at - key.size()));
    // Doubling the stated size makes the header promise 6000 frames while the data file still
    // holds 3000.
    text.replace(at + key.size(), end - at - key.size(), std::to_string(size * 2));
    test::WriteText(meta, text);
    std::string error;
    auto rec = replay::OpenRecording(f.path, {}, &error);
    ASSERT_TRUE(rec) << error;
    EXPECT_EQ(rec->Frames(), f.frames);
    EXPECT_NE(rec->Warning().find("3000 of the 6000"), std::string::npos) << rec->Warning();
}

// A file that shrinks under the player (another program rewrote it): silence, and a reason.
TEST(ReplayBadInputTest, FileCutWhilePlayingGoesSilentWithAReason) {
    const Fixture f = test::WriteRaw(vq::test::TempDir() + "/shrinks");
    auto source = OpenSource(f);
    ASSERT_TRUE(source);
    // Cut after opening and planning but before the engine runs, so the frame count in the plan no
    // longer matches the file.
    std::filesystem::resize_file(f.path, 64);
    ReplayEngine run(source);
    std::uint64_t checked = 0;
    run.Run(100, [&](std::uint32_t ch, std::uint32_t group, std::uint32_t, std::int16_t s) {
        if (ch == 1 && group == 5) {
            EXPECT_EQ(s, 0);
            ++checked;
        }
    });
    // Silence still means a sample at every tick: the time line goes on, only the values are 0.
    EXPECT_EQ(checked, 100u);
    EXPECT_NE(source->Error().find("cannot read"), std::string::npos) << source->Error();
}

// The same cut while the file is being played (read in place): what was read before plays
// on, then silence with a reason, and the process lives on.
TEST(ReplayBadInputTest, FileCutMidwayGoesSilentWithAReason) {
    const Fixture f = test::WriteRaw(vq::test::TempDir() + "/shrinks_midway");
    auto source = OpenSource(f);
    ASSERT_TRUE(source);
    ReplayEngine run(source);
    std::uint64_t played = 0;
    // Non-zero samples prove that the recording was really playing before the cut; otherwise the
    // silence checked later would mean nothing.
    run.Run(4000, [&](std::uint32_t ch, std::uint32_t group, std::uint32_t, std::int16_t s) {
        played += ch == 1 && group == 5 && s != 0 ? 1 : 0;
    });
    EXPECT_GT(played, 0u);
    EXPECT_EQ(source->Error(), "");
    // 64 bytes is far less than has been played already, so each further read from the file lies
    // beyond its new end.
    std::filesystem::resize_file(f.path, 64);
    std::uint64_t late = 0;
    std::uint64_t silent = 0;
    // Past what the source had read ahead, every sample is 0.
    run.Run(12000, [&](std::uint32_t ch, std::uint32_t group, std::uint32_t tick, std::int16_t s) {
        // This run covers ticks 4000 to 15999. The first 6000 are left unjudged, as they may come
        // from data read before the cut; the last 6000 must all be 0.
        if (ch == 1 && group == 5 && tick >= 10000) {
            ++late;
            silent += s == 0 ? 1 : 0;
        }
    });
    EXPECT_EQ(late, 6000u);
    EXPECT_EQ(silent, late);
    EXPECT_NE(source->Error().find("cannot read"), std::string::npos) << source->Error();
}

// The NWB reading process's report is outside input too (it runs HDF5 on hostile files):
// what it encodes decodes to the same layout; a cut or out-of-bounds report is refused.
TEST(ReplayNwbLayoutTest, ReportsDecodeOrAreRefused) {
    replay::NwbLayout layout;
    layout.rate = 30000;
    layout.frames = 3000;
    for (const char* name : {"shank0-1", "sync"}) {
        replay::RecordingChannel c;
        c.name = name;
        c.uvPerBit = 0.195;
        layout.channels.push_back(c);
    }
    // The two channels differ in kind, so a decoder that lost the kind or gave both the same one
    // would be noticed.
    layout.channels[1].kind = replay::ChannelKind::Analog;
    const std::vector<std::uint8_t> good = replay::EncodeNwbLayout(layout);
    std::string error;
    const auto back = replay::DecodeNwbLayout(good.data(), good.size(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->rate, 30000);
    EXPECT_EQ(back->frames, 3000u);
    ASSERT_EQ(back->channels.size(), 2u);
    EXPECT_EQ(back->channels[1].name, "sync");
    EXPECT_EQ(back->channels[1].kind, replay::ChannelKind::Analog);
    // Every proper prefix is tried, the empty one included, so a report may end neither inside a
    // field nor between two channels.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(replay::DecodeNwbLayout(good.data(), cut, &error)) << cut;
    }
    // One byte too many is refused as well: the report has to be used up exactly.
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(replay::DecodeNwbLayout(longer.data(), longer.size(), &error));

    struct Case {
        const char* name;
        // Changes one property of a copy of the good layout, so a refusal can only come from that
        // property.
        std::function<void(replay::NwbLayout*)> spoil;
    };
    const Case cases[] = {
        {"rate below the bound", [](replay::NwbLayout* l) { l->rate = 1e-5; }},
        {"rate above the bound", [](replay::NwbLayout* l) { l->rate = 1e7 + 1; }},
        {"no frames", [](replay::NwbLayout* l) { l->frames = 0; }},
        {"no channels", [](replay::NwbLayout* l) { l->channels.clear(); }},
        {"too many channels",
         [](replay::NwbLayout* l) { l->channels.resize(4097, l->channels[0]); }},
        {"scale not a number", [](replay::NwbLayout* l) { l->channels[0].uvPerBit = NAN; }},
        {"scale zero", [](replay::NwbLayout* l) { l->channels[0].uvPerBit = 0; }},
        {"offset infinite", [](replay::NwbLayout* l) { l->channels[1].offsetUv = INFINITY; }},
        {"range beyond 16 bits", [](replay::NwbLayout* l) { l->channels[0].rawMax = 40000; }},
        {"empty range",
         [](replay::NwbLayout* l) {
             // Equal limits leave a range of width zero.
             l->channels[0].rawMin = 7;
             l->channels[0].rawMax = 7;
         }},
    };
    for (const Case& c : cases) {
        replay::NwbLayout bad = layout;
        c.spoil(&bad);
        // The spoiled layout goes through the normal encoder, so the bytes are well formed and the
        // decoder has to judge the values themselves.
        const std::vector<std::uint8_t> bytes = replay::EncodeNwbLayout(bad);
        EXPECT_FALSE(replay::DecodeNwbLayout(bytes.data(), bytes.size(), &error)) << c.name;
    }
    // A channel kind the encoder never writes, and a name longer than any it sends.
    std::vector<std::uint8_t> kind = good;
    // Byte 20 is the kind of the first channel and bytes 21 and 22 the length of its name. These
    // positions follow from what the encoder writes first, so a change to its layout must be
    // carried over here.
    kind[20] = 2;
    EXPECT_FALSE(replay::DecodeNwbLayout(kind.data(), kind.size(), &error));
    std::vector<std::uint8_t> name = good;
    // With both bytes at 1 the length reads as 257 in either byte order.
    name[21] = 0x01;
    name[22] = 0x01;  // 257 bytes
    EXPECT_FALSE(replay::DecodeNwbLayout(name.data(), name.size(), &error));
}

// A corrupt file on which HDF5 runs on without end: the reading process is ended when its
// time is up and the file refused with that reason.
TEST(ReplayNwbLayoutTest, AFileThatHangsHdf5IsRefusedInTime) {
    const std::string path = vq::test::TempDir() + "/hang.nwb";
    // VQ_NWB_HANG is the sample file's path, set when the test is built. copy_file throws if the
    // target already exists, so the test needs a fresh temporary folder.
    std::filesystem::copy_file(VQ_NWB_HANG, path);
    replay::NwbPatience patience;
    // Only the wait for opening is shortened, to half a second, so the test need not sit through
    // the normal patience.
    patience.open = std::chrono::milliseconds(500);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(replay::OpenNwb(path, &error, patience));
    EXPECT_NE(error.find("did not answer in time"), std::string::npos) << error;
    // Far above the 500 ms allowed, to leave room for starting and ending the process on a busy
    // machine, yet low enough to catch a wait that never ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// An input that must be refused, either when it is opened or when its replay is planned. The
// settings matter only for the second kind and keep their defaults otherwise.
struct BadCase {
    const char* name;
    std::function<std::string(const std::string& dir)> make;  // returns the path to open
    const char* reason;                                       // part of the error
    replay::ReplaySettings settings = {};
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplayRefusalTest : public ::testing::TestWithParam<BadCase> {};

// Builds the input and expects a refusal at one of two stages. If opening succeeds, planning with
// the case's settings has to fail, and in both cases the error must contain the reason.
TEST_P(ReplayRefusalTest, RefusesWithAReason) {
    const BadCase& c = GetParam();
    const std::string dir = vq::test::TempDir() + "/bad_" + c.name;
    const std::string path = c.make(dir);
    std::string error;
    auto rec = replay::OpenRecording(path, {}, &error);
    if (rec) {
        // The first recording is released and the path opened again before planning, which also
        // shows that an accepted recording can be opened twice in a row.
        rec.reset();
        auto again = replay::OpenRecording(path, {}, &error);
        ASSERT_TRUE(again);
        EXPECT_FALSE(replay::PlanReplay(*again, c.settings, &error));
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

// Writes a good recording and replaces the first occurrence of from in its structure.oebin. If
// from is not found the recording stays good, and the refusal test then fails because nothing is
// refused.
std::string EditedOeBinary(const std::string& dir, const std::string& from, const std::string& to) {
    test::WriteOeBinary(dir);
    const std::string oebin = dir + "/experiment1/recording1/structure.oebin";
    std::ifstream in(oebin);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find(from);
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    test::WriteText(oebin, text);
    return dir;
}

// Default settings apart from the channel list. The case using it asks for "1-9" of a recording
// with eight channels.
replay::ReplaySettings Channels(const char* list) {
    replay::ReplaySettings s;
    s.channels = list;
    return s;
}
// Default settings apart from the start. The case using it asks for 0.2 s, which is frame 6000 at
// 30 kS/s, in a recording of 3000 frames.
replay::ReplaySettings StartAt(double seconds) {
    replay::ReplaySettings s;
    s.startSeconds = seconds;
    return s;
}

// Each case is built to fail on one check, so its reason is a piece of text that belongs to that
// check and not a general failure message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayRefusalTest,
    ::testing::Values(
        BadCase{"missing", [](const std::string& d) { return d + "/none.dat"; }, "cannot open"},
        BadCase{"unknown_format",
                [](const std::string& d) {
                    test::WriteText(d + "/notes.txt", "just some text, no recording\n");
                    return d + "/notes.txt";
                },
                "not a recording of a known format"},
        BadCase{"empty_folder",
                [](const std::string& d) {
                    test::WriteText(d + "/readme", "");
                    return d;
                },
                "without a recording"},
        BadCase{"oebin_not_json",
                [](const std::string& d) { return EditedOeBinary(d, "{\"GUI", "{{\"GUI"); },
                "not valid JSON"},
        BadCase{"oebin_channel_count",
                [](const std::string& d) {
                    // Only the declared count changes; the list of channels still has eight
                    // entries.
                    return EditedOeBinary(d, "\"num_channels\": 8", "\"num_channels\": 9");
                },
                "declares 9 channels but lists 8"},
        BadCase{"oebin_no_stream_file",
                [](const std::string& d) {
                    // The folder is renamed in the description only, so the stream it now names
                    // has no data file.
                    return EditedOeBinary(d, "Rhythm_FPGA-100.0/", "Other-101.0/");
                },
                "Other-101.0/continuous.dat"},
        BadCase{"spikeglx_counts",
                [](const std::string& d) {
                    // The good .meta is overwritten: 384 + 0 + 1 channels make 385, not the 7 that
                    // were saved.
                    const Fixture f = test::WriteSpikeGlx(d);
                    test::WriteText(d + "/run_g0_t0.imec0.ap.meta",
                                    "imSampRate=30000\nnSavedChans=7\nsnsApLfSy=384,0,1\n");
                    return f.path;
                },
                "does not add up to nSavedChans"},
        BadCase{"spikeglx_data_beyond_meta",
                [](const std::string& d) {
                    // The counts add up here, 6 + 0 + 1 = 7, so the size is what fails: 1400 bytes
                    // are 100 frames of seven 16-bit channels, while the data file holds 3000
                    // frames.
                    const Fixture f = test::WriteSpikeGlx(d);
                    test::WriteText(d + "/run_g0_t0.imec0.ap.meta",
                                    "imSampRate=30000\nnSavedChans=7\nsnsApLfSy=6,0,1\n"
                                    "fileSizeBytes=1400\n");
                    return f.path;
                },
                "more than the 1400 of its .meta"},
        BadCase{"spikeglx_impossible_size",
                [](const std::string& d) {
                    // The stated size has more digits than a 64-bit number can hold, so it has to
                    // be refused while it is being parsed.
                    const Fixture f = test::WriteSpikeGlx(d);
                    test::WriteText(d + "/run_g0_t0.imec0.ap.meta",
                                    "imSampRate=30000\nnSavedChans=7\nsnsApLfSy=6,0,1\n"
                                    "fileSizeBytes=611111111111111111111100\n");
                    return f.path;
                },
                "fileSizeBytes is not a valid size"},
        BadCase{"legacy_header",
                [](const std::string& d) {
                    // The file name fits a legacy channel file and its 1100 bytes exceed the
                    // format's 1024-byte header, so the refusal comes from the header's content
                    // and not from its length.
                    test::WriteText(d + "/100_CH1.continuous", std::string(1100, ' '));
                    return d;
                },
                "no valid header.sampleRate"},
        BadCase{"rhd_magic",
                [](const std::string& d) {
                    test::WriteText(d + "/x.rhd", std::string(400, 'x'));
                    return d + "/x.rhd";
                },
                "no magic number"},
        BadCase{"edf_garbage",
                [](const std::string& d) {
                    // 600 bytes are more than the 256-byte fixed part of an EDF header, so the
                    // content is what gets refused.
                    test::WriteText(d + "/x.edf", std::string(600, '0'));
                    return d + "/x.edf";
                },
                "not a valid EDF"},
        BadCase{"nwb_not_hdf5",
                [](const std::string& d) {
                    test::WriteText(d + "/x.nwb", "plain");
                    return d + "/x.nwb";
                },
                "not an HDF5"},
        BadCase{"channel_outside", [](const std::string& d) { return test::WriteOeBinary(d).path; },
                "channel 9 is outside the recording", Channels("1-9")},
        BadCase{"start_beyond_end",
                [](const std::string& d) { return test::WriteOeBinary(d).path; },
                "outside the recording", StartAt(0.2)}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vq::sim
