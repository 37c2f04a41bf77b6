// The ".ocf" codec on its own: byte layout, round trip and the refusal rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "view/ocf_format.h"

using namespace vq::view;

namespace {

// The values are chosen to expose layout mistakes: negative numbers test the sign, and the four
// different bytes of 0x01020304 show any wrong byte order.
OcfHeader SampleHeader() {
    OcfHeader h;
    h.mode = 1;
    h.channelDelayMs = -5;
    h.timeBase = 0x01020304;
    h.minFreq = -2;
    h.triggerMode = 2;
    h.triggerSource = 1;
    h.triggerSlope = 1;
    h.triggerLevel = -120;
    h.triggerDelayMs = 0x7FFFFFFF;
    h.singleShot = 3;
    return h;
}

// The seed shifts several fields so that two records can be told apart; seed 7, for example, gives
// channel 0xFFFFFFF8, enabled 7 and baseline -207.
OcfTraceRecord SampleRecord(std::uint32_t seed) {
    OcfTraceRecord r;
    r.channel = 0xFFFFFFFF - seed;
    r.enabled = static_cast<std::uint8_t>(seed);
    r.scale = 0xA1B2C3D4 + seed;
    r.range = 3;
    r.invert = -1;
    r.baseline = -200 - static_cast<std::int32_t>(seed);
    r.filter = 2 + seed;
    r.group = 5;
    return r;
}

// Assembles the value byte by byte, so it works at odd offsets and on a host of either byte order.
// Each byte is widened to unsigned before its shift, which keeps `p[3] << 24` out of the sign bit
// of an int.
std::uint32_t U32At(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

TEST(OcfFormat, TimeModeFileStartsWithMagicVersionAndMode) {
    OcfHeader h;
    h.timeBase = 20;
    const OcfFileBytes bytes = EncodeOcfFile(h, OcfTraceRecord{}, OcfTraceRecord{});
    // 43 header bytes plus two records of 29 bytes each.
    ASSERT_EQ(bytes.size(), 101u);
    // Four magic bytes, version 1.0, then the low-order-first 32-bit mode, which is 0 by default.
    // The time base of 20 only starts at offset 14, past this prefix.
    const std::vector<std::uint8_t> expected = {0x43, 0x4F, 0x43, 0x46, 0x01,
                                                0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10), expected);
    h.mode = 1;
    EXPECT_EQ(EncodeOcfHeader(h)[6], 0x01);
}

// Every field at its offset, little-endian, including the 32-bit fields at odd offsets.
TEST(OcfFormat, FieldsSitAtTheirOffsets) {
    const OcfHeader h = SampleHeader();
    const OcfTraceRecord r0 = SampleRecord(0);
    const OcfTraceRecord r1 = SampleRecord(1);
    const OcfFileBytes b = EncodeOcfFile(h, r0, r1);
    const std::uint8_t* p = b.data();
    EXPECT_EQ(U32At(p + 6), 1u);
    // -5 is stored in two's complement, hence 0xFFFFFFFB.
    EXPECT_EQ(U32At(p + 10), 0xFFFFFFFBu);
    EXPECT_EQ(U32At(p + 14), 0x01020304u);
    // Checks the raw byte without U32At: the lowest byte of 0x01020304 comes first.
    EXPECT_EQ(p[14], 0x04);
    EXPECT_EQ(U32At(p + 18), 0xFFFFFFFEu);
    EXPECT_EQ(U32At(p + 22), 2u);
    EXPECT_EQ(U32At(p + 26), 1u);
    EXPECT_EQ(U32At(p + 30), 1u);
    EXPECT_EQ(U32At(p + 34), static_cast<std::uint32_t>(-120));
    EXPECT_EQ(U32At(p + 38), 0x7FFFFFFFu);
    EXPECT_EQ(p[42], 3);
    for (std::uint32_t t = 0; t < 2; ++t) {
        // Records follow the header without padding, so the second one starts at 43 + 29 = 72 and
        // its scale sits at the odd offset 77.
        const std::uint8_t* q = p + 43 + 29 * t;
        const OcfTraceRecord& r = t == 0 ? r0 : r1;
        EXPECT_EQ(U32At(q + 0), r.channel);
        EXPECT_EQ(q[4], r.enabled);
        EXPECT_EQ(U32At(q + 5), r.scale);
        EXPECT_EQ(U32At(q + 9), r.range);
        EXPECT_EQ(U32At(q + 13), static_cast<std::uint32_t>(r.invert));
        EXPECT_EQ(U32At(q + 17), static_cast<std::uint32_t>(r.baseline));
        EXPECT_EQ(U32At(q + 21), r.filter);
        EXPECT_EQ(U32At(q + 25), r.group);
    }
}

TEST(OcfFormat, RoundTripGivesEveryFieldBack) {
    const OcfHeader h = SampleHeader();
    // Different seeds make the comparison fail if the two records come back swapped.
    const OcfFileBytes b = EncodeOcfFile(h, SampleRecord(7), SampleRecord(9));
    const OcfContents c = ParseOcf(b);
    ASSERT_EQ(c.status, OcfStatus::Ok);
    EXPECT_EQ(c.header, h);
    ASSERT_EQ(c.traceCount, 2u);
    EXPECT_EQ(c.traces[0], SampleRecord(7));
    EXPECT_EQ(c.traces[1], SampleRecord(9));
}

// One total file length in bytes, with the status and number of whole records that parsing must
// give.
struct LengthCase {
    std::size_t length;
    OcfStatus status;
    std::size_t traces;
};

class OcfLength : public ::testing::TestWithParam<LengthCase> {};

// A file ends where it ends: only whole records count, extra bytes are ignored.
TEST_P(OcfLength, OnlyCompleteRecordsAreRead) {
    const LengthCase& c = GetParam();
    const OcfFileBytes full = EncodeOcfFile(SampleHeader(), SampleRecord(1), SampleRecord(2));
    std::vector<std::uint8_t> bytes(full.begin(), full.end());
    // Cuts the file when the length is below 101 and pads it with 0xEE when it is above.
    bytes.resize(c.length, 0xEE);
    const OcfContents contents = ParseOcf(bytes);
    EXPECT_EQ(contents.status, c.status);
    EXPECT_EQ(contents.traceCount, c.traces);
    if (c.traces > 0) {
        EXPECT_EQ(contents.traces[0], SampleRecord(1));
    }
}

// The lengths sit on both sides of each boundary: 43 completes the header, 72 the first record and
// 101 the second. At 42 the magic and version are intact, yet the short header still gives NotOcf.
// At 400 the padding could hold ten more records, but the count stays at 2.
INSTANTIATE_TEST_SUITE_P(
    Lengths, OcfLength,
    ::testing::Values(LengthCase{0, OcfStatus::NotOcf, 0}, LengthCase{4, OcfStatus::NotOcf, 0},
                      LengthCase{42, OcfStatus::NotOcf, 0}, LengthCase{43, OcfStatus::Ok, 0},
                      LengthCase{71, OcfStatus::Ok, 0}, LengthCase{72, OcfStatus::Ok, 1},
                      LengthCase{100, OcfStatus::Ok, 1}, LengthCase{101, OcfStatus::Ok, 2},
                      LengthCase{400, OcfStatus::Ok, 2}));

struct VersionCase {
    std::uint8_t major, minor;
    OcfStatus status;
};

class OcfVersion : public ::testing::TestWithParam<VersionCase> {};

// The encoder writes the version found in the header, which is how these files get a version the
// parser refuses.
TEST_P(OcfVersion, OnlyVersionOneZeroIsAccepted) {
    OcfHeader h;
    h.versionMajor = GetParam().major;
    h.versionMinor = GetParam().minor;
    EXPECT_EQ(ParseOcf(EncodeOcfFile(h, {}, {})).status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Versions, OcfVersion,
                         ::testing::Values(VersionCase{1, 0, OcfStatus::Ok},
                                           VersionCase{1, 1, OcfStatus::BadVersion},
                                           VersionCase{2, 0, OcfStatus::BadVersion},
                                           VersionCase{0, 9, OcfStatus::BadVersion}));

// Major version 7 would give BadVersion by itself, so NotOcf shows that the magic decides first.
TEST(OcfFormat, WrongMagicIsNotAnOcfFileWhateverTheVersion) {
    OcfHeader h;
    h.magic = {'C', 'O', 'C', 'f'};
    h.versionMajor = 7;
    EXPECT_EQ(ParseOcf(EncodeOcfFile(h, {}, {})).status, OcfStatus::NotOcf);
}

// Random inputs of every length: the parser reads only inside the input.
TEST(OcfFormat, RandomInputNeverReadsOutside) {
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes(rng() % 160);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(rng());
        }
        // Random bytes would almost never form a valid magic and version, so even rounds plant
        // them to get past those checks. The size test keeps the six writes inside the vector.
        if (bytes.size() >= 6 && round % 2 == 0) {
            bytes[0] = 'C';
            bytes[1] = 'O';
            bytes[2] = 'C';
            bytes[3] = 'F';
            bytes[4] = 1;
            bytes[5] = 0;
        }
        const OcfContents c = ParseOcf(bytes);
        if (c.status == OcfStatus::Ok) {
            // Ok requires at least 43 bytes, so the unsigned subtraction cannot wrap. With 130
            // bytes, 87 / 29 = 3 is capped to 2.
            EXPECT_EQ(c.traceCount, std::min<std::size_t>((bytes.size() - 43) / 29, 2));
        }
    }
}

}  // namespace
