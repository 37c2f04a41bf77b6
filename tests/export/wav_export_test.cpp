// History as WAV: read back with libsndfile, sample for sample.
#include <sndfile.h>

#include <vector>

#include "export/wav_export.h"
#include "export_fixture.h"

namespace vq::test {
namespace {

using WavExport = ExportFixture;

TEST_F(WavExport, ReadsBackSampleForSample) {
    const std::string path = Path("history.wav");
    // With a lag of 0 and a start of 0, frame i holds history index i for both traces.
    const auto data = Traces(0, 90000, 0, exporting::TraceContent::History);
    const exporting::ExportResult r = exporting::WriteTraceWav(path, data);
    ASSERT_TRUE(r.Ok()) << r.error;
    // The fixture draws its samples from the 16-bit range, so none needs clipping.
    EXPECT_EQ(r.clipped, 0u);

    // libsndfile wants the info cleared before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 30000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(info.frames, 90000);
    // Frames are interleaved: frame i has CH1 at 2 * i and CH2 at 2 * i + 1. The read call counts
    // frames, so 90000 of them fill 180000 values.
    std::vector<short> frames(static_cast<std::size_t>(info.frames) * 2);
    ASSERT_EQ(sf_readf_short(f, frames.data(), info.frames), info.frames);
    for (std::size_t i = 0; i < 90000; ++i) {
        ASSERT_EQ(frames[2 * i], history[0][i]) << i;
        ASSERT_EQ(frames[2 * i + 1], history[1][i]) << i;
    }
    // The string belongs to the open file, so it is compared before sf_close.
    const char* comment = sf_get_string(f, SF_STR_COMMENT);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(std::string(comment), exporting::WavComment(data));
    EXPECT_NE(std::string(comment).find("channel 1 = CH1, acquisition channel 5 \"chan5\": value "
                                        "= raw x 8191 / 32767 uV"),
              std::string::npos);
    sf_close(f);
}

TEST_F(WavExport, OneTraceMissingSamplesAndClipping) {
    std::deque<std::int32_t> wide = {0, 40000, -40000, 32767, -32768};
    exporting::TraceExport data;
    // The span covers indices -2 to 5 of a deque with 5 values: frames 0, 1 and 7 have no sample
    // and become 0.
    data.traces.push_back({1, 7, "x", measure::PhysicalScale{1, 1, "uV"},
                           measure::CTraceSpan(&wide, -2, 8)});  // 2 before, 1 after the end
    const std::string path = Path("one.wav");
    const exporting::ExportResult r = exporting::WriteTraceWav(path, data);
    ASSERT_TRUE(r.Ok()) << r.error;
    // Only 40000 and -40000 count as clipped. The exact limits 32767 and -32768 do not, nor do the
    // missing samples.
    EXPECT_EQ(r.clipped, 2u);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(info.channels, 1);
    ASSERT_EQ(info.frames, 8);
    std::vector<short> s(8);
    sf_readf_short(f, s.data(), 8);
    EXPECT_EQ(s, (std::vector<short>{0, 0, 0, 32767, -32768, 32767, -32768, 0}));
    sf_close(f);

    data.traces.clear();
    const exporting::ExportResult none = exporting::WriteTraceWav(Path("none.wav"), data);
    EXPECT_EQ(none.status, exporting::ExportResult::Status::Failed);
    // With no trace the export fails before a file appears under the target name.
    EXPECT_EQ(Read(Path("none.wav")), "<missing>");
}

}  // namespace
}  // namespace vq::test
