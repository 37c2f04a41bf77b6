// Raw values to physical units and their text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "measure/physical_scale.h"
#include "measure/unit_format.h"

namespace vq::measure {
namespace {

TEST(PhysicalScale, ChannelClassPicksTheRecord) {
    const PhysicalScale front{32767, 8191, "uV"};
    const PhysicalScale analog{32767, 5000, "mV"};
    struct Case {
        std::uint32_t channel;
        std::int32_t anaMax;
        const char* unit;
    };
    // Both edges of each channel class are tried. Channels 1 and 128 take the front record, 129
    // and 144 the analog one, while 0 and 145 belong to neither and get an anaMax of 1 in uV.
    for (const Case c : {Case{1, 8191, "uV"}, Case{128, 8191, "uV"}, Case{129, 5000, "mV"},
                         Case{144, 5000, "mV"}, Case{0, 1, "uV"}, Case{145, 1, "uV"}}) {
        const PhysicalScale s = ScaleForChannel(c.channel, front, analog);
        EXPECT_EQ(s.anaMax, c.anaMax) << c.channel;
        EXPECT_EQ(s.unit, c.unit) << c.channel;
    }
}

TEST(PhysicalScale, ConversionIsOneRoundedQuotient) {
    const PhysicalScale s{32767, 8191, "uV"};
    for (std::int64_t raw : {0, 1, -1, 32767, -32768, 12345}) {
        // EXPECT_EQ is deliberate: the product is formed exactly in integers and rounded once by
        // the division. Multiplying by a ready-made 8191 / 32767 would round twice and could miss
        // in the last bit.
        EXPECT_EQ(ToPhysical(raw, s), static_cast<double>(raw * 8191) / 32767.0) << raw;
        // The way back may land a hair off the integer, so it is rounded before comparing.
        EXPECT_EQ(std::llround(ToRaw(ToPhysical(raw, s), s)), raw) << raw;
    }
    // A record with digMax 0 reads unscaled instead of dividing by zero.
    EXPECT_EQ(ToPhysical(77, PhysicalScale{0, 5, "uV"}), 77);
    // The step is a magnitude: 1 / -4 still gives 0.25.
    EXPECT_DOUBLE_EQ(StepSize(PhysicalScale{-4, 1, "mV"}), 0.25);
}

struct UnitCase {
    const char* record;
    std::uint32_t range;
    const char* text;
    double factor;
};

class RangeUnit : public ::testing::TestWithParam<UnitCase> {};

TEST_P(RangeUnit, ReExpressesTheRecordUnit) {
    const UnitCase& c = GetParam();
    const DisplayUnit u = DisplayUnitFor(c.record, c.range);
    EXPECT_EQ(u.text, c.text);
    EXPECT_DOUBLE_EQ(u.perRecordUnit, c.factor);
}

// Ranges 1, 2 and 3 ask for uV, mV and V. The factor is how many display units one record unit
// makes, so uV shown in V gives 1e-6. Range 0, the unknown range 9 and a unit that is no voltage
// keep the record's own unit with factor 1.
INSTANTIATE_TEST_SUITE_P(Cases, RangeUnit,
                         ::testing::Values(UnitCase{"uV", 0, "uV", 1}, UnitCase{"uV", 1, "uV", 1},
                                           UnitCase{"uV", 2, "mV", 1e-3},
                                           UnitCase{"mV", 2, "mV", 1}, UnitCase{"mV", 3, "V", 1e-3},
                                           UnitCase{"uV", 3, "V", 1e-6},
                                           UnitCase{"counts", 2, "counts", 1},
                                           UnitCase{"mV", 9, "mV", 1}));

TEST(UnitFormat, FactorsBetweenUnits) {
    EXPECT_EQ(UnitFactor("mV", "uV"), 1000.0);
    EXPECT_EQ(UnitFactor("uV", "V"), 1e-6);
    EXPECT_EQ(UnitFactor("counts", "counts"), 1.0);
    // No factor links a count to a voltage, so the result is empty, though a unit outside the
    // voltages still converts to itself.
    EXPECT_FALSE(UnitFactor("counts", "uV"));
}

TEST(UnitFormat, PrecisionFollowsTheStepSize) {
    // The decimals reach the first significant digit of the step: 0.25 needs one, 0.00025 needs
    // four. They stop at six for tiny steps, and a step of 0 gives none.
    EXPECT_EQ(DecimalsFor(1), 0);
    EXPECT_EQ(DecimalsFor(0.25), 1);
    EXPECT_EQ(DecimalsFor(0.1), 1);
    EXPECT_EQ(DecimalsFor(0.00025), 4);
    EXPECT_EQ(DecimalsFor(1e-12), 6);
    EXPECT_EQ(DecimalsFor(0), 0);
    const double step = 8191.0 / 32767;  // 0.25 uV
    EXPECT_EQ(FormatValue(-12.5, DisplayUnit{"uV", 1}, step), "-12.5 uV");
    // The step is converted along with the value: 0.25 uV is 0.00025 mV, hence four decimals.
    EXPECT_EQ(FormatValue(1234.5, DisplayUnitFor("uV", 2), step), "1.2345 mV");
    // A value that rounds to zero loses its minus sign.
    EXPECT_EQ(FormatValue(-0.01, DisplayUnit{"uV", 1}, step), "0.0 uV");
    EXPECT_EQ(FormatValue(std::numeric_limits<double>::quiet_NaN(), DisplayUnit{"uV", 1}, 1), "--");
    // Times and frequencies carry four significant digits, and the prefix follows the magnitude,
    // whatever the sign. Zero stays in plain seconds.
    EXPECT_EQ(FormatSeconds(0.5), "500.0 ms");
    EXPECT_EQ(FormatSeconds(2), "2.000 s");
    EXPECT_EQ(FormatSeconds(1.0 / 30000), "33.33 us");
    EXPECT_EQ(FormatSeconds(-0.25), "-250.0 ms");
    EXPECT_EQ(FormatSeconds(0), "0.000 s");
    EXPECT_EQ(FormatHertz(30000), "30.00 kHz");
    EXPECT_EQ(FormatHertz(1), "1.000 Hz");
}

}  // namespace
}  // namespace vq::measure
