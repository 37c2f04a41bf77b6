// WAV images for replay: what is played, and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "sim/wav_file.h"
#include "support/test_env.h"

namespace vq::sim {
namespace {

// The sound that most of the images below are made from: 50 interleaved frames, with i * 100 on
// the first channel and -i on the second, so frame 3 is 300, -3. The channels differ, so swapped
// or shifted samples change the result. Encoded, it is a 44-byte header and 200 bytes of data.
WavData Stereo() {
    WavData w;
    w.sampleRate = 8000;
    w.channels = 2;
    for (int i = 0; i < 50; ++i) {
        w.samples.push_back(static_cast<std::int16_t>(i * 100));
        w.samples.push_back(static_cast<std::int16_t>(-i));
    }
    return w;
}

// Little-endian, as WAV needs: 0xFFFE is stored as FE FF. It overwrites bytes that must already
// exist and never grows the vector.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Offsets in the canonical 44-byte header.
constexpr std::size_t kFormat = 20, kChannels = 22, kBlockAlign = 32, kBits = 34, kDataSize = 40;

// An image with a chunk inserted before "data" (at byte 36).
std::vector<std::uint8_t> WithChunkBeforeData(std::vector<std::uint8_t> b, const char* id,
                                              std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> chunk(8);
    std::memcpy(chunk.data(), id, 4);
    // The size field holds the length of the body without the header or the padding. Three bytes
    // of body give a size of 3 but a chunk of 8 + 3 + 1 = 12 bytes.
    Put32(chunk, 4, static_cast<std::uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets, so an odd body is followed by a byte that its size does
    // not count.
    if (body.size() % 2 != 0) {
        chunk.push_back(0);
    }
    // Byte 36 is where "data" starts: 12 bytes of RIFF header, 8 of chunk header and 16 of format.
    // The RIFF size at byte 4 keeps its old value.
    b.insert(b.begin() + 36, chunk.begin(), chunk.end());
    return b;
}

// The canonical image rewritten with a 40-byte extensible format chunk of `subFormat`.
std::vector<std::uint8_t> Extensible(std::uint16_t subFormat) {
    std::vector<std::uint8_t> b = EncodeWav(Stereo());
    // The 24 bytes extend the format body from 16 to 40. The 22 stored first is the number of
    // bytes that follow that field, and the sub-format code goes at offset 8, with the remaining
    // bytes left zero.
    std::vector<std::uint8_t> ext(24, 0);
    Put16(ext, 0, 22);  // cbSize
    Put16(ext, 2, 16);  // valid bits
    Put16(ext, 8, subFormat);
    b.insert(b.begin() + 36, ext.begin(), ext.end());
    // The chunk size has to grow with the body, or the parser would look for the next chunk inside
    // the extension.
    Put32(b, 16, 40);
    Put16(b, kFormat, 0xFFFE);
    return b;
}

TEST(WavFile, EncodedImageParsesBack) {
    const WavData in = Stereo();
    std::string error;
    const auto out = ParseWav(EncodeWav(in), &error);
    ASSERT_TRUE(out) << error;
    EXPECT_EQ(out->sampleRate, 8000u);
    EXPECT_EQ(out->channels, 2u);
    EXPECT_EQ(out->samples, in.samples);
    EXPECT_EQ(out->Frames(), 50u);
}

TEST(WavFile, AcceptsExtensiblePcmAndSkipsUnknownChunks) {
    std::string error;
    EXPECT_TRUE(ParseWav(Extensible(1), &error)) << error;
    // The body has an odd length on purpose: a parser that skipped 3 bytes and not 4 would look
    // for "data" one byte too early.
    const auto withList =
        ParseWav(WithChunkBeforeData(EncodeWav(Stereo()), "LIST", {1, 2, 3}), &error);
    ASSERT_TRUE(withList) << error;
    EXPECT_EQ(withList->samples, Stereo().samples);
}

struct MalformedCase {
    const char* name;
    // A function, so that the image is built when the test runs and not when the cases are
    // registered.
    std::function<std::vector<std::uint8_t>()> image;
    const char* reason;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class WavMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(WavMalformedTest, IsRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(ParseWav(GetParam().image(), &error));
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

std::vector<std::uint8_t> Good() {
    return EncodeWav(Stereo());
}
// `bytes` must not exceed the size of the image. A length of 36 keeps the format chunk and drops
// the data chunk.
std::vector<std::uint8_t> Prefix(std::vector<std::uint8_t> b, std::size_t bytes) {
    return std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(bytes));
}
// Breaks one 16-bit field of a good image, so that the refusal can be put down to that field. A
// block size of 6, for example, contradicts 2 channels of 2 bytes, which make 4.
std::vector<std::uint8_t> Patched(std::size_t at, std::uint16_t v) {
    auto b = Good();
    Put16(b, at, v);
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Images, WavMalformedTest,
    ::testing::Values(
        MalformedCase{"empty", [] { return std::vector<std::uint8_t>{}; }, "not a RIFF/WAVE"},
        MalformedCase{"not_riff", [] { return Patched(0, 0x5858); }, "not a RIFF/WAVE"},
        MalformedCase{"not_wave",
                      [] {
                          auto b = Good();
                          b[8] = 'A';
                          return b;
                      },
                      "not a RIFF/WAVE"},
        MalformedCase{"truncated_data", [] { return Prefix(Good(), Good().size() - 10); },
                      "runs past the end"},
        MalformedCase{"huge_chunk_size",
                      [] {
                          auto b = Good();
                          // Close to the 32-bit limit on purpose: added to the body's offset of 20
                          // in 32 bits, it would wrap round to 4 and seem to fit.
                          Put32(b, 16, 0xFFFFFFF0u);
                          return b;
                      },
                      "runs past the end"},
        MalformedCase{"eight_bit", [] { return Patched(kBits, 8); }, "8-bit"},
        MalformedCase{"float", [] { return Patched(kFormat, 3); }, "not PCM"},
        MalformedCase{"extensible_float", [] { return Extensible(3); }, "not PCM"},
        MalformedCase{"no_channels", [] { return Patched(kChannels, 0); }, "no channels"},
        MalformedCase{"block_mismatch", [] { return Patched(kBlockAlign, 6); }, "block size"},
        MalformedCase{"no_data", [] { return Prefix(Good(), 36); }, "no data chunk"},
        MalformedCase{"no_fmt",
                      [] {
                          auto b = Good();
                          // Spoils the chunk's id, so it counts as unknown; cutting at 36 then
                          // leaves no data chunk that could be reported first.
                          b[12] = 'x';
                          return Prefix(b, 36);
                      },
                      "no format chunk"},
        MalformedCase{"data_before_fmt",
                      [] {
                          auto b = Good();
                          // Renames the format chunk, so that the first chunk the parser meets is
                          // a data chunk.
                          std::memcpy(b.data() + 12, "data", 4);
                          return b;
                      },
                      "data chunk before the format chunk"},
        MalformedCase{"no_samples",
                      [] {
                          auto b = Good();
                          // The 200 bytes of samples are still there; only the size says that
                          // there are none.
                          Put32(b, kDataSize, 0);
                          return b;
                      },
                      "no samples"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
        return std::string(info.param.name);
    });

TEST(WavFile, ResamplesLinearlyAndLoops) {
    WavData w;
    w.channels = 1;
    w.samples = {0, 100, 200, 300};
    struct Case {
        std::uint32_t rate;
        std::uint64_t tick;
        std::int16_t expected;
    };
    // Ticks run at 30000 per second, so the position in the file is tick * rate / 30000. At 15000
    // Hz, tick 7 is position 3.5, halfway between 300 and the first sample, 0, hence 150. At 45000
    // Hz, tick 1 is position 1.5, also 150. At 30000 Hz, tick 5 is position 5, which wraps to 1
    // and gives 100.
    const Case cases[] = {
        {15000, 0, 0},   {15000, 1, 50},
        {15000, 2, 100}, {15000, 7, 150},  // between the last frame and the first again
        {15000, 8, 0},   {45000, 1, 150},
        {30000, 5, 100}, {10000, 1, 33},  // a third of the way
    };
    for (const Case& c : cases) {
        w.sampleRate = c.rate;
        EXPECT_EQ(w.At(0, c.tick), c.expected) << c.rate << " Hz, tick " << c.tick;
    }
    // Channels count from 0 here, so a mono file has only channel 0, and asking for another gives
    // silence.
    EXPECT_EQ(w.At(1, 0), 0);  // no such channel
}

TEST(WavFile, LoadsFromDiskAndNamesAMissingFile) {
    const std::string path = vq::test::TempDir() + "/stereo.wav";
    const auto bytes = EncodeWav(Stereo());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    std::string error;
    const auto wav = LoadWav(path, &error);
    ASSERT_TRUE(wav) << error;
    EXPECT_EQ(wav->samples, Stereo().samples);
    // The same string is used again after a successful load, so the text found below must come
    // from this call.
    EXPECT_FALSE(LoadWav(path + ".missing", &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace vq::sim
