// Sweep, history and spectrum CSV: every value is the sample times the scaling, exactly.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <sstream>

#include "export/csv_export.h"
#include "export/csv_text.h"
#include "export_fixture.h"

namespace vq::test {
namespace {

using exporting::ExportResult;

// getline ends the last line at its newline without adding an empty entry, so the tests can
// compare line counts with header plus rows exactly.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// from_chars ignores the locale and rounds correctly, so parsed values can be compared with ==. An
// empty field or trailing characters fail the test, but the loop goes on.
double Number(const std::string& field) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    EXPECT_TRUE(ec == std::errc() && ptr == field.data() + field.size()) << field;
    return v;
}

using CsvExport = ExportFixture;

TEST_F(CsvExport, SweepValuesAreSamplesTimesScalingExactly) {
    const std::string path = Path("sweep.csv");
    const auto data = Traces(1000, 60000, 250);
    const ExportResult r = exporting::WriteTraceCsv(path, data);
    ASSERT_TRUE(r.Ok()) << r.error;

    // The start line follows from index 1000 at 30000 Hz: 1000 / 30000 = 0.033333 s, and 89000 /
    // 30000 = 2.966667 s to the end of 90000 samples.
    const std::vector<std::string> lines = Lines(Read(path));
    const std::vector<std::string> header = {
        "# program: Oscilloscope 1.0",
        "# content: sweep",
        "# sample rate: 30000 Hz",
        "# traces: CH1,CH2",
        "# channels: 5,129",
        "# units: uV,mV",
        "# scaling (anaMax/digMax): 8191/32767,5000/32767",
        "# start: history index 1000, 0.033333 s after the oldest kept sample, 2.966667 s before "
        "the newest",
        "time_s,chan5 (uV),\"ain, \"\"1\"\" (mV)\"",
    };
    // Fatal on mismatch, because the loops below index lines without checking again.
    ASSERT_EQ(lines.size(), header.size() + 60000);
    for (std::size_t i = 0; i < header.size(); ++i) {
        EXPECT_EQ(lines[i], header[i]);
    }
    for (std::size_t r = 0; r < 60000; ++r) {
        const auto fields = exporting::SplitCsvLine(lines[header.size() + r]);
        ASSERT_TRUE(fields && fields->size() == 3) << r;
        // Time counts from the sweep's first row, not from the oldest kept sample: row 0 is 0 s
        // although it shows history index 1000.
        ASSERT_EQ(Number((*fields)[0]), static_cast<double>(r) / 30000) << r;
        // CH2 lags by 250 samples, so row 0 pairs index 1000 of CH1 with index 750 of CH2.
        const std::int64_t s0 = history[0][1000 + r];
        const std::int64_t s1 = history[1][750 + r];
        // The integer product is exact and only the division rounds. Dividing 8191 by 32767 first
        // would round twice and could miss the written value by a last bit.
        ASSERT_EQ(Number((*fields)[1]), static_cast<double>(s0 * 8191) / 32767) << r;
        ASSERT_EQ(Number((*fields)[2]), static_cast<double>(s1 * 5000) / 32767) << r;
    }
}

// The table layout: the header row first (numpy's genfromtxt takes the first line as the
// names), the notes after it as comments, time_s in microseconds and the first sample's time.
TEST_F(CsvExport, TableLayoutPutsTheHeaderRowFirst) {
    auto data = Traces(1000, 60000, 250);
    data.table = true;
    data.firstTakenIn = exporting::TraceExport::TakenIn{0, 1798989730.25};
    const std::string path = Path("table.csv");
    ASSERT_TRUE(exporting::WriteTraceCsv(path, data).Ok());
    const std::vector<std::string> lines = Lines(Read(path));
    ASSERT_EQ(lines.size(), 10u + 60000);
    EXPECT_EQ(lines[0], "time_s,chan5 (uV),\"ain, \"\"1\"\" (mV)\"");
    EXPECT_EQ(lines[1], "# program: Oscilloscope 1.0");
    EXPECT_EQ(lines[9],
              "# first sample: time_s 0.000000 taken in at 2027-01-03T15:22:10.250000Z "
              "(1798989730.250000 s since 1970 UTC)");
    EXPECT_EQ(lines[10].substr(0, lines[10].find(',')), "0.000000");
    EXPECT_EQ(lines[11].substr(0, lines[11].find(',')), "0.000033");
    EXPECT_EQ(lines[12].substr(0, lines[12].find(',')), "0.000067");
    for (std::size_t r = 0; r < 60000; ++r) {
        const auto fields = exporting::SplitCsvLine(lines[10 + r]);
        ASSERT_TRUE(fields && fields->size() == 3) << r;
        // Each time names its sample, and no more digits than that takes.
        ASSERT_EQ(std::llround(Number((*fields)[0]) * 30000), static_cast<long long>(r));
        ASSERT_EQ((*fields)[0].size() - (*fields)[0].find('.'), 7u) << (*fields)[0];
        ASSERT_EQ(Number((*fields)[1]),
                  static_cast<double>(std::int64_t{history[0][1000 + r]} * 8191) / 32767);
    }

    // The note names the row it is given (here the first one written, the sweep beginning
    // before the history), and is left out while the time is not known.
    auto edge = Traces(-10, 20, 5);
    edge.table = true;
    edge.firstTakenIn = exporting::TraceExport::TakenIn{10, 1798989730.000333};
    ASSERT_TRUE(exporting::WriteTraceCsv(Path("edge.csv"), edge).Ok());
    const std::vector<std::string> edgeLines = Lines(Read(Path("edge.csv")));
    EXPECT_EQ(edgeLines[9],
              "# first sample: time_s 0.000333 taken in at 2027-01-03T15:22:10.000333Z "
              "(1798989730.000333 s since 1970 UTC)");
    EXPECT_EQ(edgeLines[10].substr(0, edgeLines[10].find(',')), "0.000333");
    edge.firstTakenIn.reset();
    ASSERT_TRUE(exporting::WriteTraceCsv(Path("edge.csv"), edge).Ok());
    EXPECT_EQ(Lines(Read(Path("edge.csv")))[9].substr(0, 9), "0.000333,");
}

TEST_F(CsvExport, CellsWithoutSamplesStayEmpty) {
    const std::string path = Path("edge.csv");
    // A sweep browsed to before the history's start, CH2 lagging by 5: rows 0 ... 9 have no
    // sample at all and are left out; rows 10 ... 14 have only CH1.
    const ExportResult r = exporting::WriteTraceCsv(path, Traces(-10, 20, 5));
    ASSERT_TRUE(r.Ok()) << r.error;
    const std::vector<std::string> lines = Lines(Read(path));
    ASSERT_EQ(lines.size(), 9u + 10);
    // The first row kept is row 10, and it keeps its own time; leaving out rows 0 to 9 does not
    // restart the clock.
    EXPECT_EQ(lines[9].substr(0, lines[9].find(',')), exporting::NumberText(10.0 / 30000));
    EXPECT_EQ(lines[9].back(), ',');
    // This is row 15, where CH2 reaches its first sample: -10 + 15 - 5 = 0.
    EXPECT_NE(lines[14].back(), ',');
    EXPECT_EQ(lines[7].rfind("# start: history index -10, -0.000333 s after", 0), 0u);
}

TEST_F(CsvExport, HistoryReportsProgressAndItsContent) {
    const std::string path = Path("history.csv");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const ExportResult r =
        exporting::WriteTraceCsv(path, Traces(0, 90000, 0, exporting::TraceContent::History),
                                 [&](std::uint64_t done, std::uint64_t total) {
                                     calls.emplace_back(done, total);
                                     return true;
                                 });
    ASSERT_TRUE(r.Ok()) << r.error;
    // One call comes before any row, one after 65536 rows and one at the end, after the remaining
    // 24464.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {0, 90000}, {65536, 90000}, {90000, 90000}};
    EXPECT_EQ(calls, expected);
    const std::vector<std::string> lines = Lines(Read(path));
    EXPECT_EQ(lines[1], "# content: history");
    EXPECT_EQ(lines.size(), 9u + 90000);
}

TEST_F(CsvExport, ASweepLongerThanTheHistoryCostsWhatItWrites) {
    // The longest time base: a sweep of about 2.1e9 samples, of which the history holds the
    // last 90000 samples (CH1) and, lagging by half the sweep, the same 90000 samples mid-way
    // (CH2): two runs of rows with long gaps around them, which are never visited.
    constexpr std::int64_t kSweep = 2147483000;
    exporting::TraceExport data = Traces(90000 - kSweep, kSweep);
    data.traces[1].samples = measure::CTraceSpan(&history[1], -kSweep / 2, kSweep);
    std::uint64_t visited = 0;
    const ExportResult r = exporting::WriteTraceCsv(Path("long.csv"), data,
                                                    [&](std::uint64_t done, std::uint64_t total) {
                                                        visited = std::max(visited, done);
                                                        EXPECT_EQ(total, 2u * 90000);
                                                        return true;
                                                    });
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.rows, 2u * 90000);
    EXPECT_EQ(visited, 2u * 90000);
    const std::vector<std::string> lines = Lines(Read(Path("long.csv")));
    ASSERT_EQ(lines.size(), 9u + 2 * 90000);
    // The first row written is the first of CH2's stretch; the last CH1's newest sample.
    EXPECT_EQ(lines[9].substr(0, lines[9].find(',')),
              exporting::NumberText(static_cast<double>(kSweep / 2) / 30000));
    EXPECT_EQ(lines.back().substr(0, lines.back().find(',')),
              exporting::NumberText(static_cast<double>(kSweep - 1) / 30000));
}

TEST_F(CsvExport, SpectrumCoversTheShownBins) {
    std::vector<double> spectrum(32768);
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        spectrum[k] = static_cast<double>(k * 3);
    }
    const std::vector<double> none;
    exporting::SpectrumExport data;
    data.traces = {{0, 5, "chan5", &spectrum, {}}, {1, 6, "", &none, {}}};
    data.axis = measure::FrequencyAxis{100, 200, 600};
    const std::string path = Path("spectrum.csv");
    const ExportResult r = exporting::WriteSpectrumCsv(path, data);
    ASSERT_TRUE(r.Ok()) << r.error;
    const std::vector<std::string> lines = Lines(Read(path));
    // Bins 218 ... 435 (100 x 32768 / 15000 up to, without, 200 x 32768 / 15000).
    const auto headerEnd = static_cast<std::size_t>(
        std::find(lines.begin(), lines.end(), "frequency_hz,chan5 (power),CH2 (power)") -
        lines.begin());
    ASSERT_LT(headerEnd, lines.size());
    ASSERT_EQ(lines.size() - headerEnd - 1, 435u - 218 + 1);
    EXPECT_EQ(lines[headerEnd + 1], exporting::NumberText(218 * 30000.0 / 65536) + ",654,");
    EXPECT_EQ(lines.back(), exporting::NumberText(435 * 30000.0 / 65536) + ",1305,");

    // In the table layout the header row comes first, the bins as they were.
    data.table = true;
    ASSERT_TRUE(exporting::WriteSpectrumCsv(Path("table.csv"), data).Ok());
    const std::vector<std::string> table = Lines(Read(Path("table.csv")));
    ASSERT_EQ(table.size(), lines.size());
    EXPECT_EQ(table[0], "frequency_hz,chan5 (power),CH2 (power)");
    EXPECT_EQ(table[1], lines[0]);
    EXPECT_EQ(table.back(), lines.back());
    data.table = false;

    // Without any spectrum nothing is written.
    data.traces = {{1, 6, "", &none, {}}};
    const ExportResult empty = exporting::WriteSpectrumCsv(Path("none.csv"), data);
    EXPECT_EQ(empty.status, ExportResult::Status::Failed);
    EXPECT_NE(empty.error.find("none.csv"), std::string::npos);
    EXPECT_NE(empty.error.find("no spectrum"), std::string::npos);
    EXPECT_EQ(Read(Path("none.csv")), "<missing>");
}

// A strong line's power as it is (far above what the display's 32-bit values hold), with the
// density in the trace's unit and its level in dB; time mode says that the mode is needed.
TEST_F(CsvExport, SpectrumCarriesTheTruePowerAndItsDensity) {
    std::vector<double> spectrum(32768, 0.0);
    spectrum[2184] = 4.0e13;  // 999.8 Hz; the display's values stop at 2147480000
    exporting::SpectrumExport data;
    data.traces = {{0, 5, "chan5", &spectrum, measure::PhysicalScale{32767, 8191, "uV"}}};
    data.axis = measure::FrequencyAxis{1000, 1000, 600};
    data.windowPowerSum = 25000.0;
    const ExportResult r = exporting::WriteSpectrumCsv(Path("line.csv"), data);
    ASSERT_TRUE(r.Ok()) << r.error;
    const std::vector<std::string> lines = Lines(Read(Path("line.csv")));
    const auto header = std::find(lines.begin(), lines.end(),
                                  "frequency_hz,chan5 (power),chan5 (uV^2/Hz),chan5 (dB uV^2/Hz)");
    ASSERT_NE(header, lines.end());
    ASSERT_EQ(lines.end() - header, 2);
    const auto fields = exporting::SplitCsvLine(*(header + 1));
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 4u);
    EXPECT_EQ(exporting::ParseNumber((*fields)[1]), 4.0e13);
    const double perRaw = 8191.0 / 32767.0;
    const double density = 2 * 4.0e13 * perRaw * perRaw / (30000.0 * 25000.0);
    EXPECT_DOUBLE_EQ(*exporting::ParseNumber((*fields)[2]), density);
    EXPECT_DOUBLE_EQ(*exporting::ParseNumber((*fields)[3]), 10 * std::log10(density));
    EXPECT_NE(std::find_if(lines.begin(), header,
                           [](const std::string& l) { return l.rfind("# density:", 0) == 0; }),
              header);

    data.frequencyMode = false;
    const ExportResult timeMode = exporting::WriteSpectrumCsv(Path("time.csv"), data);
    EXPECT_EQ(timeMode.status, ExportResult::Status::Failed);
    EXPECT_NE(timeMode.error.find("frequency mode"), std::string::npos) << timeMode.error;
    EXPECT_EQ(timeMode.error.find("Unable to write"), std::string::npos) << timeMode.error;
    EXPECT_EQ(Read(Path("time.csv")), "<missing>");
}

// What the header adds only when it applies: where a sweep's parts lie in the history, and the
// display filters with whether the values are their output; none of it without.
TEST_F(CsvExport, HeaderNamesPartsAndFiltersOnlyWhenThereAreAny) {
    struct Case {
        const char* name;
        std::array<std::string, 2> filters;
        bool filtered;
        bool parts;
        std::vector<std::string> lines;  // header lines expected beyond the plain ones
    };
    const std::string band = "spike band 300-6000 Hz, order 2";
    const std::vector<Case> cases = {
        {"plain", {}, true, false, {}},
        {"parts",
         {},
         true,
         true,
         {"# CH1 parts: rows 0-99 from history index 500,rows 100-199 from history index 300"}},
        {"drawn",
         {band, ""},
         true,
         false,
         {"# display filters (the values as drawn, filtered): CH1 " + band + "; CH2 none"}},
        {"recorded",
         {"", band},
         false,
         false,
         {"# display filters (not applied: the values as recorded): CH1 none; CH2 " + band}},
    };
    for (const Case& c : cases) {
        auto data = Traces(1000, 200, 0);
        data.filters = c.filters;
        data.filtered = c.filtered;
        if (c.parts) {
            data.historyParts[0] = {{0, 100, 500}, {100, 100, 300}};
        }
        const std::string header = exporting::TraceCsvHeader(data);
        const std::string plain = exporting::TraceCsvHeader(Traces(1000, 200, 0));
        std::string extra;
        for (const std::string& line : c.lines) {
            extra += line + "\n";
        }
        // The lines come after the start and before the column names.
        const std::size_t at = plain.find("time_s,");
        EXPECT_EQ(header, plain.substr(0, at) + extra + plain.substr(at)) << c.name;
    }

    // A spectrum is of the samples as recorded whatever is drawn in time mode: said so.
    std::vector<double> spectrum(32768, 1.0);
    exporting::SpectrumExport data;
    data.traces = {{0, 5, "chan5", &spectrum, {}}};
    data.axis = measure::FrequencyAxis{100, 200, 600};
    data.filters = {band, ""};
    ASSERT_TRUE(exporting::WriteSpectrumCsv(Path("filtered.csv"), data).Ok());
    const std::vector<std::string> lines = Lines(Read(Path("filtered.csv")));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "# display filters (not applied: the spectrum is of the samples as "
                        "recorded, as drawn): CH1 " +
                            band),
              lines.end());
}

TEST(CsvText, NumbersRoundTripAndFieldsQuote) {
    // The comparison treats -0.0 and 0.0 as equal, so it does not check the sign of zero.
    for (double v : {0.0, -0.0, 0.1, 1.0 / 30000, -8191.0 * 32768 / 32767, 1e300, 5e-324}) {
        EXPECT_EQ(exporting::ParseNumber(exporting::NumberText(v)), v);
    }
    EXPECT_FALSE(exporting::ParseNumber(""));
    EXPECT_FALSE(exporting::ParseNumber("1.5x"));
    EXPECT_FALSE(exporting::ParseNumber("inf"));
    EXPECT_EQ(exporting::CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(exporting::CsvField("plain"), "plain");
    // The control byte and the non-ASCII byte each become a question mark; the comma, named in the
    // second argument, becomes a space.
    EXPECT_EQ(exporting::CleanText("a\x01\xff,b", ","), "a?? b");
    const auto fields = exporting::SplitCsvLine("1,\"x, \"\"y\"\"\",,3");
    ASSERT_TRUE(fields);
    EXPECT_EQ(*fields, (std::vector<std::string>{"1", "x, \"y\"", "", "3"}));
    // A quote left open gives no fields at all rather than the ones read so far.
    EXPECT_FALSE(exporting::SplitCsvLine("1,\"open"));
}

}  // namespace
}  // namespace vq::test
