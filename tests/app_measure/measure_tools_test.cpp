// Cursors, measurements, exports and snapshots on the real view, fed with packets of a known
// signal from the in-process publisher.
#include <sndfile.h>

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "app/measure_tools.h"
#include "app/readout_panel.h"
#include "display/cursor_overlay.h"
#include "export/csv_text.h"
#include "platform/file_dialog.h"
#include "view/file_names.h"
#include "view_capture/capture_fixture.h"

namespace vq::test {
namespace {

using app::CMeasureTools;
using res::ID_CMD_PAUSE;
using res::ID_CMD_PLAY;

// 100 Hz square of +-1000 on CH1 (1000 x 8191 / 32764 = 250 uV exactly), a slow ramp on CH2.
std::pair<std::int16_t, std::int16_t> Signal(std::size_t i) {
    // At 30000 samples a second, a period of 300 samples gives 100 Hz. Each period starts with 150
    // high samples, so a remainder of 0 to 149 is high and 150 to 299 is low.
    const auto square = static_cast<std::int16_t>(i % 300 < 150 ? 1000 : -1000);
    // Converted to int before subtracting, since an unsigned remainder below 2000 would wrap. The
    // ramp runs from -2000 to 1999, which at 0.25 uV a count is -500 to 499.75 uV.
    const auto ramp = static_cast<std::int16_t>(static_cast<int>(i % 4000) - 2000);
    return {square, ramp};
}

// Puts two channels on the real view and replaces the file dialog, so exports and loads run
// without a user. Tests set nextPath first, then feed, pause and call the tools.
class MeasureToolsTest : public CaptureFixture {
  protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before the frame is used.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(dir.isValid());
        tools = Frame().MeasureTools();
        ASSERT_NE(tools, nullptr);
        // The handler reads nextPath at the time of each call, so a test can change the path
        // between two exports.
        m_previousDialog = platform::SetFileDialogHandler(
            [this](const platform::FileDialogRequest&) { return nextPath; });
        PutChannel(1, 2, 1);
        // The sweep and the current point both start afresh, so sample 0 of the fed signal falls
        // on the first point of a sweep.
        view->Disp().ResetPoints();
        view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
        // The history may already hold samples; this offset turns a history index into an index of
        // the fed signal.
        start = static_cast<std::int64_t>(view->Model().m_history[0].size());
    }

    void TearDown() override {
        platform::SetFileDialogHandler(m_previousDialog);
        CaptureFixture::TearDown();
    }

    // One and a half sweeps (200 ms/DIV: 60000 samples a sweep), then Pause: the paused sweep
    // holds the last 30000 samples at its left half.
    void FeedAndPause() {
        FeedN(90000, Signal);
        Frame().ToolBar()->CheckButton(ID_CMD_PAUSE, true);
        view->OnCmdMsg(vq::res::ID_CMD_PAUSE);
        // The expected values in the tests that pause rest on this position: 90000 samples are one
        // full sweep of 60000 and 30000 of the next.
        ASSERT_EQ(view->Model().m_viewStart, start + 60000);
    }

    // Takes an absolute history index, which must not be below start: the cast to an unsigned type
    // would wrap a negative difference.
    std::int16_t Sample(std::uint32_t t, std::int64_t index) const {
        const auto [a, b] = Signal(static_cast<std::size_t>(index - start));
        return t == 0 ? a : b;
    }

    // One common pixel format, so comparing two images compares their colours and not how each was
    // stored.
    static QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }
    // Grabs the widget with its children, the overlay included, whereas Snapshot() returns the
    // display's own picture.
    QImage Screen() const { return Rgb(view->Disp().grab().toImage()); }

    std::string Path(const char* name) { return dir.filePath(name).toStdString(); }
    static void WriteText(const std::string& path, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the function returns.
        std::ofstream(path) << text;
    }

    CMeasureTools* tools = nullptr;
    QTemporaryDir dir;
    std::string nextPath;
    // Length of the history just before the signal is fed; a test that feeds the signal a second
    // time has to set it again.
    std::int64_t start = 0;

  private:
    platform::FileDialogHandler m_previousDialog;
};

TEST_F(MeasureToolsTest, OffByDefaultAndThePictureStaysPixelForPixel) {
    EXPECT_FALSE(tools->CursorsOn());
    EXPECT_FALSE(tools->MeasurementsOn());
    EXPECT_FALSE(tools->Overlay()->isVisibleTo(&view->Disp()));
    EXPECT_FALSE(tools->Panel()->isVisibleTo(&Frame()));
    FeedN(90000, Signal);
    const QImage picture = Rgb(view->Disp().Snapshot());
    // Nothing is drawn over the picture while everything is off.
    EXPECT_EQ(Screen(), picture);

    // The same signal again with cursors, measurements and a snapshot on: the display's own
    // picture is the same, pixel for pixel; the overlay only adds to the screen.
    Frame().ToolBar()->CheckButton(ID_CMD_PAUSE, true);
    view->OnCmdMsg(vq::res::ID_CMD_PAUSE);
    tools->TakeSnapshot();
    tools->SetCursorsOn(true);
    tools->SetMeasurementsOn(true);
    Frame().ToolBar()->CheckButton(ID_CMD_PLAY, true);
    view->OnCmdMsg(vq::res::ID_CMD_PLAY);
    // As in SetUp, the point in progress gets its full count again. A left-over count would group
    // the samples differently and shift the second picture against the first.
    view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
    start = static_cast<std::int64_t>(view->Model().m_history[0].size());
    FeedN(90000, Signal);
    tools->Refresh();
    EXPECT_EQ(Rgb(view->Disp().Snapshot()), picture);
    // Shows that the overlay really drew something; without this the equality above would also
    // hold for tools that do nothing.
    EXPECT_NE(Screen(), picture);

    // Off again: the screen is the picture.
    tools->SetCursorsOn(false);
    tools->SetMeasurementsOn(false);
    tools->ClearSnapshot();
    EXPECT_FALSE(tools->Overlay()->isVisibleTo(&view->Disp()));
    EXPECT_EQ(Screen(), Rgb(view->Disp().Snapshot()));
}

TEST_F(MeasureToolsTest, SweepCsvHoldsThePublishedSamplesTimesTheScaling) {
    FeedAndPause();
    nextPath = Path("sweep.csv");
    tools->ExportSweepCsv();
    EXPECT_TRUE(messages.empty());
    std::ifstream in(nextPath);
    std::string line;
    std::vector<std::string> rows;
    std::vector<std::string> comments;
    while (std::getline(in, line)) {
        // Lines that start with # carry the description and are kept apart, so rows holds the
        // column header followed by data only.
        if (!line.empty() && line[0] != '#') {
            rows.push_back(line);
        } else {
            comments.push_back(line);
        }
    }
    // Paused half-way: the new sweep's half, then the previous sweep's second half, as drawn.
    const std::int64_t viewStart = view->Model().m_viewStart;
    // One header row and a full sweep of 60000 samples.
    ASSERT_EQ(rows.size(), 1u + 60000);
    EXPECT_EQ(rows[0], "time_s,chan1 (uV),chan2 (uV)");
    for (std::size_t r = 0; r < 60000; ++r) {
        const auto fields = exporting::SplitCsvLine(rows[r + 1]);
        ASSERT_TRUE(fields && fields->size() == 3);
        // With the view starting at V, row 0 is index V and row 29999 is V + 29999. Row 30000 then
        // drops back to V - 30000, and row 59999 ends at V - 1, just before the new sweep.
        const std::int64_t index =
            static_cast<std::int64_t>(r) + (r < 30000 ? viewStart : viewStart - 60000);
        for (std::uint32_t t = 0; t < 2; ++t) {
            const std::int64_t s = Sample(t, index);
            // The scaling is exactly one quarter, so each value has at most two decimals and
            // survives the trip through text; exact equality is therefore a fair check.
            ASSERT_EQ(exporting::ParseNumber((*fields)[t + 1]),
                      static_cast<double>(s * 8191) / 32764)
                << r;
        }
    }
    // The same split as the row loop above, as the file itself must state it: the second part
    // starts 30000 samples before the view.
    const std::string parts = "rows 0-29999 from history index " + std::to_string(viewStart) +
                              ",rows 30000-59999 from history index " +
                              std::to_string(viewStart - 30000);
    for (const char* trace : {"CH1", "CH2"}) {
        EXPECT_NE(std::find(comments.begin(), comments.end(),
                            std::string("# ") + trace + " parts: " + parts),
                  comments.end())
            << trace;
    }
}

TEST_F(MeasureToolsTest, MeasurementsOfASquareWave) {
    FeedAndPause();
    // Falling edges lie at samples 150, 450 and so on to 29850 of the paused half, which makes
    // 100. The first sample is already high, so rising edges would give only 99.
    tools->Panel()->SetLevel(0, 0, measure::Slope::Falling);
    tools->SetMeasurementsOn(true);
    tools->Refresh();
    const QString text = tools->Panel()->MeasurementText();
    // 30000 samples of whole periods: 100 falling crossings in one second.
    for (const char* expected :
         {"CH1 min: -250.0 uV", "CH1 max: 250.0 uV", "CH1 p-p: 500.0 uV", "CH1 mean: 0.0 uV",
          "CH1 RMS: 250.0 uV", "CH1 rate: 100.00 /s", "CH2 min: -500.0 uV", "CH2 max: 499.8 uV"}) {
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
    }
}

TEST_F(MeasureToolsTest, CursorReadoutAtKnownPositions) {
    FeedAndPause();
    tools->SetCursorsOn(true);
    const app::ScopeState s = tools->Scope();
    // A tenth of the level's height stands for 100 uV here, as the expected V1 reading shows.
    const double q = static_cast<double>(s.geometry.level[0].height) / 10;
    // One pixel covers 100 samples, so x = 150 is sample 15000, or 500 ms. T2 is 200 samples
    // later: 200 / 30000 s is 6.667 ms, and its inverse is 150 Hz.
    tools->Cursors().Place(measure::CursorLine::T1, 150, s.geometry);  // sample 15000: high
    tools->Cursors().Place(measure::CursorLine::T2, 152, s.geometry);  // sample 15200: low
    // Screen y grows downwards, so subtracting from the baseline places the cursor at a positive
    // voltage.
    tools->Cursors().Place(measure::CursorLine::V1, s.geometry.level[0].baseline - q, s.geometry);
    tools->Cursors().Place(measure::CursorLine::V2, s.geometry.level[0].baseline, s.geometry);
    tools->Refresh();
    const QString text = tools->Panel()->CursorText();
    for (const char* expected :
         {"T1: 500.0 ms", "T2: 506.7 ms", "dT: 6.667 ms", "1/dT: 150.0 Hz", "CH1 at T1: 250.0 uV",
          "CH1 at T2: -250.0 uV", "V1 (CH1): 100.0 uV", "V2 (CH1): 0.0 uV", "dV: -100.0 uV"}) {
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
    }
    // Past the new sweep's half the previous sweep shows, and the cursor reads it.
    tools->Cursors().Place(measure::CursorLine::T2, 452, s.geometry);  // sample 45200: low
    // The readout is text made by Refresh, so it has to be called after a cursor moves. Sample
    // 45200 leaves 200 when divided by 300, in the low half of the period.
    tools->Refresh();
    EXPECT_TRUE(tools->Panel()->CursorText().contains("CH1 at T2: -250.0 uV"))
        << tools->Panel()->CursorText().toStdString();
    tools->Cursors().Place(measure::CursorLine::T2, 152, s.geometry);
    // The cursors stay on their samples while the history is browsed.
    view->OnPlayCommand(vq::res::IDC_BUTTON_LEFT);
    tools->Refresh();
    EXPECT_TRUE(tools->Panel()->CursorText().contains("T1: 500.0 ms"));
}

TEST_F(MeasureToolsTest, DisplayPngIsTheDisplayImage) {
    // Three quarters of a sweep without a pause, so the export is tested on a picture still being
    // drawn.
    FeedN(45000, Signal);
    nextPath = Path("display.png");
    tools->ExportDisplayPng();
    EXPECT_TRUE(messages.empty());
    const QImage png(QString::fromStdString(nextPath));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), view->Disp().size());
    // Compared after the export with no samples fed in between, so both images show the same
    // moment.
    EXPECT_EQ(Rgb(png), Rgb(view->Disp().Snapshot()));
}

TEST_F(MeasureToolsTest, HistoryWavReadsBackSampleForSample) {
    FeedN(45000, Signal);
    // Replaces the question to the user; one second is 30000 frames.
    tools->askHistorySeconds = [] { return 1; };
    nextPath = Path("history.wav");
    tools->ExportHistoryWav();
    EXPECT_TRUE(messages.empty());
    SF_INFO info{};
    SNDFILE* f = sf_open(nextPath.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(info.frames, 30000);
    ASSERT_EQ(info.channels, 2);
    std::vector<short> frames(60000);
    // sf_readf_short counts frames, not values: 30000 frames of two channels fill the 60000
    // shorts.
    ASSERT_EQ(sf_readf_short(f, frames.data(), 30000), 30000);
    sf_close(f);
    // The export takes the newest second, so the first frame is fed sample 15000.
    const std::int64_t first = start + 45000 - 30000;
    for (std::int64_t i = 0; i < 30000; ++i) {
        // Channels are interleaved, CH1 at even positions and CH2 at odd ones, and the file holds
        // the raw counts without scaling to microvolts.
        ASSERT_EQ(frames[static_cast<std::size_t>(2 * i)], Sample(0, first + i)) << i;
        ASSERT_EQ(frames[static_cast<std::size_t>(2 * i + 1)], Sample(1, first + i)) << i;
    }
}

TEST_F(MeasureToolsTest, FailedExportIsReportedWithThePath) {
    FeedN(1000, Signal);
    // The folder does not exist, so the file cannot be created there.
    nextPath = Path("missing/folder/sweep.csv");
    tools->ExportSweepCsv();
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 tests for a prefix; the reason after the colon is left open because
    // its wording depends on the system.
    EXPECT_EQ(messages[0].text.rfind("Unable to write \"" + nextPath + "\": ", 0), 0u);
}

TEST_F(MeasureToolsTest, SaveDialogsOfferANameAndTheStatusBarSaysWhereTheExportWent) {
    std::vector<platform::FileDialogRequest> asked;
    const platform::FileDialogHandler kept =
        platform::SetFileDialogHandler([&](const platform::FileDialogRequest& r) {
            asked.push_back(r);
            return nextPath;
        });
    FeedAndPause();
    // Matches a local time such as 2027-01-03_09-05-07, since the real clock is used here.
    const std::string stamp = R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)";
    struct Case {
        std::function<void()> run;
        const char* file;
        std::string name;    // the name offered, as a regular expression
        std::string status;  // what the status bar says afterwards
    };
    const std::vector<Case> cases = {
        {[&] { tools->ExportSweepCsv(); }, "a.csv",
         "oscilloscope_ch1_ch2_" + stamp + "_sweep\\.csv", "Exported 60000 rows to "},
        {[&] { tools->ExportDisplayPng(); }, "b.png",
         "oscilloscope_ch1_ch2_" + stamp + "_display\\.png", "Exported to "},
        // A configuration file: the program, the channels and the time only.
        {[&] { view->OnFileSave(); }, "d.ocf", "oscilloscope_ch1_ch2_" + stamp + "\\.ocf", ""},
    };
    for (const Case& c : cases) {
        asked.clear();
        // A known text before each run, so a case with an empty status can check that the command
        // left the bar alone.
        Frame().SetStatusText("Ready");
        nextPath = Path(c.file);
        c.run();
        ASSERT_EQ(asked.size(), 1u) << c.file;
        EXPECT_TRUE(asked[0].save);
        // regex_match must cover the whole name, so extra text before or after it fails as well.
        EXPECT_TRUE(std::regex_match(asked[0].suggestedName, std::regex(c.name)))
            << asked[0].suggestedName;
        EXPECT_EQ(Frame().StatusText().toStdString(),
                  c.status.empty() ? "Ready" : c.status + nextPath)
            << c.file;
    }
    EXPECT_TRUE(messages.empty());

    // A failed export has said why in its box; the status bar does not claim it was written.
    Frame().SetStatusText("Ready");
    nextPath = Path("missing/folder/e.csv");
    tools->ExportSweepCsv();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(Frame().StatusText(), "Ready");
    // Open dialogs offer no name.
    asked.clear();
    nextPath.clear();
    view->OnFileOpen();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].suggestedName.empty());
    // The handler refers to local variables of this test, so it must not stay installed after they
    // are gone.
    platform::SetFileDialogHandler(kept);
}

TEST(SuggestedFileNameTest, ProgramChannelsTimeAndWhatTheFileHolds) {
    // Single-digit parts show the zero padding. The cases below also show that an empty channel
    // list or an empty content word leaves out its own separator.
    const QDateTime when(QDate(2027, 1, 3), QTime(9, 5, 7));
    EXPECT_EQ(view::SuggestedFileName({}, "history", "wav", when),
              "oscilloscope_2027-01-03_09-05-07_history.wav");
    EXPECT_EQ(view::SuggestedFileName({5}, "sweep", "csv", when),
              "oscilloscope_ch5_2027-01-03_09-05-07_sweep.csv");
    EXPECT_EQ(view::SuggestedFileName({1, 129}, "", "ocf", when),
              "oscilloscope_ch1_ch129_2027-01-03_09-05-07.ocf");
}

TEST_F(MeasureToolsTest, SnapshotSavedAndLoadedBack) {
    FeedAndPause();
    tools->TakeSnapshot();
    EXPECT_TRUE(tools->HasSnapshot());
    EXPECT_TRUE(tools->Overlay()->HasReference());
    nextPath = Path("snap.csv");
    tools->SaveSnapshot();
    // Cleared before loading, so what appears afterwards can only have come from the file.
    tools->ClearSnapshot();
    EXPECT_FALSE(tools->HasSnapshot());
    EXPECT_FALSE(tools->Overlay()->isVisibleTo(&view->Disp()));
    tools->LoadSnapshot();
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].text);
    EXPECT_TRUE(tools->HasSnapshot());
    EXPECT_TRUE(tools->Overlay()->HasReference());
    // A file of another kind is refused with the reason.
    WriteText(Path("bad.csv"), "frequency_hz,a\n0,1\n");
    nextPath = Path("bad.csv");
    tools->LoadSnapshot();
    // Exactly one message: the earlier successful save and load added none.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("the first column must be"), std::string::npos);
    EXPECT_TRUE(tools->HasSnapshot());  // the loaded one stays
}

}  // namespace
}  // namespace vq::test
