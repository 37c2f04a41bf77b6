// Snapshots read back from the export format, and malformed files refused with a reason.
#include <cmath>

#include "export/csv_export.h"
#include "export/snapshot_csv.h"
#include "export_fixture.h"

namespace vq::test {
namespace {

using SnapshotCsv = ExportFixture;

// Writes both traces with CH2 three samples behind, loads the file and compares labels, units,
// scales, times and values with the fixture's history, so a loss in either the writer or the
// loader fails here.
TEST_F(SnapshotCsv, RoundTripGivesTheSamplesBack) {
    const std::string path = Path("snap.csv");
    ASSERT_TRUE(exporting::WriteTraceCsv(path, Traces(500, 6000, 3)).Ok());
    std::string error;
    const auto snap = exporting::LoadSnapshotCsv(path, &error);
    ASSERT_TRUE(snap) << error;
    ASSERT_EQ(snap->time.size(), 6000u);
    ASSERT_EQ(snap->traces.size(), 2u);
    const exporting::SnapshotTrace& ch2 = snap->traces[1];
    EXPECT_EQ(ch2.trace, 1u);
    // The label holds a comma and quotes, so it survives only if the writer quotes the header cell
    // and the parser undoes the quoting.
    EXPECT_EQ(ch2.label, "ain, \"1\"");
    EXPECT_EQ(ch2.unit, "mV");
    // Must be an ASSERT: the scale is dereferenced below and may be absent, as it is for a plain
    // file.
    ASSERT_TRUE(ch2.scale);
    EXPECT_EQ(ch2.scale->anaMax, 5000);
    EXPECT_EQ(ch2.scale->digMax, 32767);
    for (std::size_t r = 0; r < 6000; ++r) {
        // Times count from the first exported row, not from history index 500: row 3000 reads 0.1
        // s. Exact equality holds only if the text carries enough digits to parse back to the same
        // double.
        ASSERT_EQ(snap->time[r], static_cast<double>(r) / 30000);
        for (std::uint32_t t = 0; t < 2; ++t) {
            // CH2 begins lag = 3 samples earlier, so row 0 is history[0][500] for CH1 and
            // history[1][497] for CH2.
            const std::int32_t raw = history[t][500 - (t == 1 ? 3 : 0) + r];
            const measure::PhysicalScale& scale = *snap->traces[t].scale;
            ASSERT_EQ(snap->traces[t].values[r], measure::ToPhysical(raw, scale)) << r;
            // Converting back may miss the integer by a rounding error, so the nearest integer is
            // compared with the raw sample.
            ASSERT_EQ(std::llround(measure::ToRaw(snap->traces[t].values[r], scale)), raw) << r;
        }
    }
}

// Both layouts read back alike: the notes before the header row, or after it up to the data.
TEST_F(SnapshotCsv, TheTableLayoutReadsBackAsTheNotesLayoutDoes) {
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table ? "table" : "notes first");
        // CH2 alone: only the notes say it is CH2, and how it was scaled.
        exporting::TraceExport data = Traces(500, 6000, 3);
        // With CH1 gone, CH2 is the first trace column; numbering by column order would give trace
        // 0 instead of the expected 1.
        data.traces.erase(data.traces.begin());
        data.table = table;
        data.firstTakenIn = exporting::TraceExport::TakenIn{0, 1798989730.0};
        const std::string path = Path("ch2.csv");
        ASSERT_TRUE(exporting::WriteTraceCsv(path, data).Ok());
        std::string error;
        const auto snap = exporting::LoadSnapshotCsv(path, &error);
        ASSERT_TRUE(snap) << error;
        ASSERT_EQ(snap->traces.size(), 1u);
        const exporting::SnapshotTrace& ch2 = snap->traces[0];
        EXPECT_EQ(ch2.trace, 1u);
        EXPECT_EQ(ch2.unit, "mV");
        ASSERT_TRUE(ch2.scale);
        EXPECT_EQ(ch2.scale->anaMax, 5000);
        ASSERT_EQ(snap->time.size(), 6000u);
        for (std::size_t r = 0; r < 6000; ++r) {
            // Compared as a sample number, unlike the exact check in the round trip: a time passes
            // when it is less than half a sample period off.
            ASSERT_EQ(std::llround(snap->time[r] * 30000), static_cast<long long>(r));
            ASSERT_EQ(ch2.values[r], measure::ToPhysical(history[1][497 + r], *ch2.scale)) << r;
        }
    }
}

// Uses no fixture, because the parser takes the text itself and needs no folder.
TEST(SnapshotParse, EmptyCellsAndPlainFiles) {
    // A hand-made file without '#' lines: traces by column order, units from the names.
    std::string error;
    // Mixes CRLF line ends with a blank last line, which must not be refused as a row with too few
    // fields.
    const auto s = exporting::ParseSnapshotCsv("time_s,a (uV)\r\n0,1.5\r\n0.5,\r\n\n", &error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->traces.size(), 1u);
    EXPECT_EQ(s->traces[0].unit, "uV");
    EXPECT_FALSE(s->traces[0].scale);
    EXPECT_EQ(s->traces[0].values[0], 1.5);
    // An empty cell becomes NaN in its own row, so values stay aligned with times; NaN equals
    // nothing, hence isnan.
    EXPECT_TRUE(std::isnan(s->traces[0].values[1]));
}

// One malformed text with the whole message it must give; the name becomes part of the test's
// name, so it must be unique and hold only letters, digits or underscores.
struct BadCase {
    const char* name;
    // Owns its text because the LongLine case builds its string at run time.
    std::string text;
    const char* error;
};

class SnapshotRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(SnapshotRefused, SaysWhichLineAndWhy) {
    std::string error;
    EXPECT_FALSE(exporting::ParseSnapshotCsv(GetParam().text, &error));
    EXPECT_EQ(error, GetParam().error);
}

// Lines count from 1, and a missing header is reported at the last line read: 0 for empty text, 2
// after two comment lines. Some cases also fix which fault wins: TableNoRows has no samples
// either, yet the disagreeing counts are reported. LongLine's second line has 2 + 5000 = 5002
// characters, over the limit of 4096.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapshotRefused,
    ::testing::Values(
        BadCase{"Empty", "", "line 0: no header row (\"time_s,...\") was found."},
        BadCase{"OnlyComments", "# program: x\n# content: sweep\n",
                "line 2: no header row (\"time_s,...\") was found."},
        BadCase{"NoRows", "time_s,a\n", "line 1: the file holds no samples."},
        BadCase{"Spectrum", "frequency_hz,a (power)\n0,1\n",
                "line 1: the first column must be \"time_s\"; is this a sweep or history "
                "export?."},
        BadCase{"ThreeTraces", "time_s,a,b,c\n",
                "line 1: 3 trace columns; a snapshot holds at "
                "most 2."},
        BadCase{"NoTraceColumn", "time_s\n0\n", "line 1: there is no trace column."},
        BadCase{"ShortRow", "time_s,a,b\n0,1,2\n1,2\n", "line 3: expected 3 fields, found 2."},
        BadCase{"NotANumber", "time_s,a\n0,1\n1,abc\n",
                "line 3: \"abc\" in column 2 is not a number."},
        BadCase{"BadTime", "time_s,a\nnan,1\n", "line 2: the time \"nan\" is not a number."},
        BadCase{"OpenQuote", "time_s,\"a\n", "line 1: a quote is not closed."},
        BadCase{"BadScaling", "# scaling (anaMax/digMax): 5/0\ntime_s,a\n",
                "line 1: \"5/0\" is not a scaling (anaMax/digMax, digMax not 0)."},
        BadCase{"UnknownTrace", "# traces: CH3\n", "line 1: \"CH3\" is not a trace (CH1 or CH2)."},
        BadCase{"TwiceTheSameTrace", "# traces: CH2,CH2\ntime_s,a,b\n",
                "line 2: CH2 appears twice."},
        BadCase{"CountsDisagree", "# units: uV,mV\ntime_s,a\n0,1\n",
                "line 2: the units line names 2 traces but the table has 1 columns."},
        // In the table layout the notes come after the header row; a disagreement is still
        // said of the header row.
        BadCase{"TableCountsDisagree", "time_s,a\n# units: uV,mV\n0,1\n",
                "line 1: the units line names 2 traces but the table has 1 columns."},
        BadCase{"TableBadTrace", "time_s,a\n# traces: CH3\n0,1\n",
                "line 2: \"CH3\" is not a trace (CH1 or CH2)."},
        BadCase{"TableNoRows", "time_s,a\n# traces: CH1,CH2\n",
                "line 1: the traces line names 2 traces but the table has 1 columns."},
        BadCase{"LongLine", "time_s,a\n0," + std::string(5000, '1') + "\n",
                "line 2: the line is longer than 4096 characters."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SnapshotCsv, FileErrorsNameThePath) {
    std::string error;
    EXPECT_FALSE(exporting::LoadSnapshotCsv(Path("absent.csv"), &error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix check;
    // the reason after it is matched in part below.
    EXPECT_EQ(error.rfind("Unable to read \"" + Path("absent.csv") + "\": ", 0), 0u) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    const std::string longLine = Path("long.csv");
    WriteFile(longLine, "time_s,a\n0," + std::string(5000, '1') + "\n");
    EXPECT_FALSE(exporting::LoadSnapshotCsv(longLine, &error));
    // The parser's own message follows the path unchanged. Equality also shows that the load
    // replaced the earlier text in the reused string instead of appending to it.
    EXPECT_EQ(error, "Unable to read \"" + longLine +
                         "\": line 2: the line is longer than 4096 characters.");
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

TEST_F(SnapshotCsv, ReferenceValuesSaveAndLoadUnchanged) {
    // A reference keeps physical values; saved and read back, they are the same doubles.
    const std::vector<double> values = {0.25, std::nan(""), -1.0 / 3, 1e-7, 8191.0};
    exporting::TraceExport data;
    // The sample span is empty and the values are passed by address, so the vector must outlive
    // the write.
    data.traces.push_back({1, 130, "ref", measure::PhysicalScale{32767, 5000, "mV"}, {}, &values});
    const std::string path = Path("ref.csv");
    ASSERT_TRUE(exporting::WriteTraceCsv(path, data).Ok());
    std::string error;
    const auto snap = exporting::LoadSnapshotCsv(path, &error);
    ASSERT_TRUE(snap) << error;
    ASSERT_EQ(snap->traces.size(), 1u);
    EXPECT_EQ(snap->traces[0].trace, 1u);
    const std::vector<double>& back = snap->traces[0].values;
    // The row without a value is left out of the file.
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0], 0.25);
    // A third has no finite decimal form, so equality needs enough written digits to restore the
    // same double.
    EXPECT_EQ(back[1], -1.0 / 3);
    // Dropping the NaN row does not renumber the rest: the second row kept was index 2 and keeps
    // its time of 2/30000 s.
    EXPECT_EQ(snap->time[1], 2.0 / 30000);
    // The value lies above the scale's anaMax of 5000 and must come back without being clipped.
    EXPECT_EQ(back[3], 8191.0);
}

}  // namespace
}  // namespace vq::test
