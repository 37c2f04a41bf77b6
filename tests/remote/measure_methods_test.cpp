// export, measure and cursors on the real frame and view, fed with packets of a known signal from
// the in-process publisher, called as the server calls them.
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/measure_tools.h"
#include "app/readout_panel.h"
#include "display/cursor_overlay.h"
#include "export/csv_text.h"
#include "measure/cursor_model.h"
#include "platform/file_dialog.h"
#include "remote/method_calls.h"
#include "remote/scope_methods.h"
#include "view/frame_fixture.h"
#include "view_capture/capture_fixture.h"

namespace vq::test {
namespace {

using remote::kInvalidParams;
using remote::kMessage;
using remote::kNotPossibleNow;

// 100 Hz square of +-1000 on CH1 (1000 x 8191 / 32764 = 250 uV exactly), a slow ramp on CH2.
std::pair<std::int16_t, std::int16_t> Signal(std::size_t i) {
    // 300 samples make one period at 30000 samples a second, high half first. A sweep of 60000
    // samples is 200 whole periods, so each sweep fed from index 0 starts at a rising edge.
    const auto square = static_cast<std::int16_t>(i % 300 < 150 ? 1000 : -1000);
    // The cast to int comes before the subtraction, since an unsigned i % 4000 less 2000 would
    // wrap. The ramp runs from -2000 to 1999, that is -500 to 499.75 uV, and starts again after
    // 4000 samples.
    const auto ramp = static_cast<std::int16_t>(static_cast<int>(i % 4000) - 2000);
    return {square, ramp};
}

// Runs before the base SetUp and again after the base TearDown, so a test neither starts from
// measure settings an earlier one stored nor leaves its own behind. The sync writes the removal
// out at once.
void ClearMeasureSettings() {
    QSettings profile = AppProfile();
    profile.remove("Measure");
    profile.sync();
}

// Joins the capture fixture, which brings the frame, the view and the packets, with the helpers
// that call a method by name. The methods run against the same live objects that the tests then
// inspect directly.
class MeasureMethodsTest : public CaptureFixture, public CMethodCalls {
  protected:
    // Bases are constructed before members, so m_server is only an address at this point: the
    // CMethodCalls constructor may keep the pointer but must not use the server yet.
    MeasureMethodsTest() : CMethodCalls(&m_server) {}

    void SetUp() override {
        ClearMeasureSettings();
        CaptureFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only. Without this check
        // the code below would go on with a frame or view that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(dir.isValid());
        tools = Frame().MeasureTools();
        ASSERT_NE(tools, nullptr);
        // The methods are bound to this view and these tools, so both have to exist before this
        // call, and no method can be called by name until it has been made.
        remote::AddScopeMethods(m_server, *view, tools);
        // A remote export never asks for a path.
        m_previousDialog =
            platform::SetFileDialogHandler([this](const platform::FileDialogRequest&) {
                // The request is counted, not failed on the spot, because the handler runs deep
                // inside the call; TearDown checks that the count stayed 0.
                ++dialogs;
                return std::string();
            });
        PutChannel(1, 2, 1);
        // Starts the display afresh with a full count of samples for the next point. The columns
        // then line up with the first packet fed, which the filter test relies on when it takes
        // column n to begin at sample 100 x n.
        view->Disp().ResetPoints();
        view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
        // The history may already hold samples here. This is the index the first fed sample will
        // get, and Sample() subtracts it to find the place in the signal. It has to be read after
        // the set-up above and before any feeding.
        start = static_cast<std::int64_t>(view->Model().m_history[0].size());
    }

    void TearDown() override {
        EXPECT_EQ(dialogs, 0) << "a file dialog was opened for a remote call";
        // The streamed text is evaluated only when the check fails, and then messages has at least
        // one entry, so messages[0] is not read from an empty list.
        EXPECT_TRUE(messages.empty()) << "a message box was shown: " << messages[0].text;
        // The handler captures this, so it has to be taken out before the fixture object goes
        // away.
        platform::SetFileDialogHandler(m_previousDialog);
        CaptureFixture::TearDown();
        // Done last, so that measure settings stored while the fixture was being taken down are
        // removed too.
        ClearMeasureSettings();
    }

    // One and a half sweeps (200 ms/DIV: 60000 samples a sweep), then Pause: the paused sweep
    // holds the last 30000 samples at its left half.
    void FeedAndPause() {
        FeedN(90000, Signal);
        ASSERT_EQ(Result(Call("pause")).value("play"), QJsonValue("pause"));
        // 90000 samples are one sweep of 60000 and half of the next, so the current sweep begins
        // 60000 after start. A failed ASSERT here ends only this helper and not the test that
        // called it.
        ASSERT_EQ(view->Model().m_viewStart, start + 60000);
    }

    // The index counts from the start of the history, as m_viewStart does, and must not be below
    // start: the difference is cast to an unsigned type and would wrap. Trace 0 is CH1; any other
    // value gives CH2.
    std::int16_t Sample(std::uint32_t t, std::int64_t index) const {
        const auto [a, b] = Signal(static_cast<std::size_t>(index - start));
        return t == 0 ? a : b;
    }

    // Gives an absolute path, which export insists on, inside a folder that is deleted with the
    // fixture.
    QString Path(const char* name) const { return dir.filePath(name); }

    // Drops the "#" header and empty lines but keeps the row of column titles, so a file with n
    // samples gives n + 1 rows and rows[0] holds the titles. A file that can't be opened gives an
    // empty list, which the size checks then catch.
    static std::vector<std::string> DataRows(const QString& path) {
        std::ifstream in(path.toStdString());
        std::vector<std::string> rows;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] != '#') {
                rows.push_back(line);
            }
        }
        return rows;
    }

    // Borrowed from the frame, not owned.
    app::CMeasureTools* tools = nullptr;
    QTemporaryDir dir;
    std::int64_t start = 0;
    int dialogs = 0;

  private:
    remote::CRemoteServer m_server;
    platform::FileDialogHandler m_previousDialog;
};

TEST_F(MeasureMethodsTest, SweepCsvHoldsThePublishedSamplesTimesTheScaling) {
    FeedAndPause();
    const QString path = Path("sweep.csv");
    const QJsonObject r = Result(Call("export", {{"kind", "sweep_csv"}, {"path", path}}));
    EXPECT_EQ(r.value("path"), QJsonValue(path));
    // Paused half-way: the new sweep's half, then the previous sweep's second half, as drawn.
    EXPECT_EQ(r.value("rows"), QJsonValue(60000));
    // Comparing with the size on disk shows that the file was completely written out by the time
    // the answer came.
    EXPECT_EQ(r.value("bytes").toInteger(), QFile(path).size());
    const std::vector<std::string> rows = DataRows(path);
    ASSERT_EQ(rows.size(), 1u + 60000);
    EXPECT_EQ(rows[0], "time_s,chan1 (uV),chan2 (uV)");
    const std::int64_t viewStart = view->Model().m_viewStart;
    for (std::size_t i = 0; i < 60000; ++i) {
        const auto fields = exporting::SplitCsvLine(rows[i + 1]);
        ASSERT_TRUE(fields && fields->size() == 3);
        // Row 0 is the sample at viewStart. Row 30000 is the one at viewStart - 30000, half a
        // sweep into the previous sweep. The smallest index used is start + 30000, so Sample()
        // stays within what was fed.
        const std::int64_t index =
            static_cast<std::int64_t>(i) + (i < 30000 ? viewStart : viewStart - 60000);
        for (std::uint32_t t = 0; t < 2; ++t) {
            const std::int64_t s = Sample(t, index);
            // Exact comparison works because 32764 is 4 x 8191: each expected value is a multiple
            // of 0.25, which a double holds without rounding. Field 0 is the time, hence t + 1.
            // ASSERT stops at the first wrong sample instead of reporting up to 120000 of them.
            ASSERT_EQ(exporting::ParseNumber((*fields)[t + 1]),
                      static_cast<double>(s * 8191) / 32764)
                << i;
        }
    }
}

TEST_F(MeasureMethodsTest, HistoryAndPictureExports) {
    // One and a half seconds of signal, so asking for 1 second has to leave some of the history
    // out.
    FeedN(45000, Signal);
    const auto kept = static_cast<qint64>(view->Model().m_history[0].size());
    const QJsonObject wav =
        Result(Call("export", {{"kind", "history_wav"}, {"path", Path("h.wav")}, {"seconds", 1}}));
    EXPECT_EQ(wav.value("samples"), QJsonValue(30000));
    EXPECT_EQ(wav.value("clipped"), QJsonValue(0));
    // 16-bit stereo frames after the header and its comment.
    EXPECT_GE(wav.value("bytes").toInteger(), 30000 * 4 + 44);
    EXPECT_EQ(wav.value("bytes").toInteger(), QFile(Path("h.wav")).size());

    // No seconds, or 0: everything kept.
    for (const QJsonObject& params :
         {QJsonObject{{"kind", "history_csv"}, {"path", Path("all.csv")}},
          QJsonObject{{"kind", "history_csv"}, {"path", Path("all.csv")}, {"seconds", 0}}}) {
        // Both rounds write to the same path, so the second also shows that an existing file is
        // replaced: the row count below would be too high if it were appended to.
        EXPECT_EQ(Result(Call("export", params)).value("rows"), QJsonValue(kept));
    }
    EXPECT_EQ(DataRows(Path("all.csv")).size(), static_cast<std::size_t>(kept) + 1);

    const QJsonObject png =
        Result(Call("export", {{"kind", "display_png"}, {"path", Path("d.png")}}));
    const QImage image(Path("d.png"));
    ASSERT_FALSE(image.isNull());
    // Images in different pixel formats can compare as unequal even when they look the same, and a
    // PNG need not load in the format of the snapshot, so both are converted first. No packets are
    // fed between the export and this snapshot.
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32),
              view->Disp().Snapshot().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(png.value("width"), QJsonValue(image.width()));
    EXPECT_EQ(png.value("height"), QJsonValue(image.height()));
}

TEST_F(MeasureMethodsTest, AnExportIsWrittenElsewhereFromACopyWhileOtherCallsAreAnswered) {
    FeedN(90000, Signal);
    const auto kept = static_cast<qint64>(view->Model().m_history[0].size());
    QJsonObject answer;
    // The answer is written through this pointer later on, so the object has to outlive the call.
    const remote::CallPtr call =
        Start("export", {{"kind", "history_csv"}, {"path", Path("bg.csv")}}, &answer);
    // Answered from the event loop once written, never within the call itself.
    EXPECT_FALSE(call->Answered());
    // Meanwhile other calls are answered and packets keep arriving: the file holds what was
    // kept when the export began.
    EXPECT_EQ(Result(Call("status")).value("history_samples"), QJsonValue(kept));
    // Makes the live history 3000 samples longer than kept. An export that read it while writing,
    // and not a copy, could give more rows.
    FeedN(3000, Signal);
    // The limit turns an answer that never comes into a failed check instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!call->Answered() && std::chrono::steady_clock::now() < deadline) {
        // The answer is delivered by the event loop of this thread, so sleeping here would never
        // see it. Each round handles events for at most about 5 ms before the deadline is looked
        // at again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(call->Answered());
    EXPECT_EQ(Result(answer).value("rows"), QJsonValue(kept));
    EXPECT_EQ(DataRows(Path("bg.csv")).size(), static_cast<std::size_t>(kept) + 1);
}

// One refused call: a name for the failure text, the parameters to send and the error code
// expected.
struct BadExport {
    const char* name;
    QJsonObject params;
    int code;
};

TEST_F(MeasureMethodsTest, BadExportsAreErrorsAndLeaveFilesAlone) {
    FeedN(1000, Signal);
    const QString existing = Path("existing.csv");
    {
        // The inner block closes the file before the exports run, so its text is on disk and no
        // open handle is in the way.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    const QString fresh = Path("fresh.csv");
    // The refused parameters come with the path of a file that doesn't exist, so one check after
    // the loop shows that none of them created it. The last case has valid parameters and names
    // the existing file, which shows that a command that fails later does not empty its target
    // first.
    const BadExport cases[] = {
        {"no_kind", {{"path", fresh}}, kInvalidParams},
        {"unknown_kind", {{"kind", "xls"}, {"path", fresh}}, kInvalidParams},
        {"kind_not_a_string", {{"kind", 1}, {"path", fresh}}, kInvalidParams},
        {"no_path", {{"kind", "sweep_csv"}}, kInvalidParams},
        {"relative_path", {{"kind", "sweep_csv"}, {"path", "sweep.csv"}}, kInvalidParams},
        {"path_not_a_string", {{"kind", "sweep_csv"}, {"path", 5}}, kInvalidParams},
        {"seconds_for_a_sweep",
         {{"kind", "sweep_csv"}, {"path", fresh}, {"seconds", 1}},
         kInvalidParams},
        {"negative_seconds",
         {{"kind", "history_csv"}, {"path", fresh}, {"seconds", -1}},
         kInvalidParams},
        {"too_many_seconds",
         {{"kind", "history_wav"}, {"path", fresh}, {"seconds", 301}},
         kInvalidParams},
        {"fractional_seconds",
         {{"kind", "history_csv"}, {"path", fresh}, {"seconds", 1.5}},
         kInvalidParams},
        {"seconds_as_text",
         {{"kind", "history_csv"}, {"path", fresh}, {"seconds", "2"}},
         kInvalidParams},
        {"unknown_parameter",
         {{"kind", "sweep_csv"}, {"path", fresh}, {"rows", 3}},
         kInvalidParams},
        // Refused by the command itself: nothing computed yet in time mode.
        {"no_spectrum", {{"kind", "spectrum_csv"}, {"path", existing}}, kMessage},
    };
    for (const BadExport& c : cases) {
        EXPECT_EQ(Code(Call("export", c.params)), c.code) << c.name;
    }
    EXPECT_FALSE(QFile::exists(fresh));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me\n"));

    // The command's own text, with the path and the reason.
    const QString missing = Path("missing/folder/sweep.csv");
    const QJsonObject e = Call("export", {{"kind", "sweep_csv"}, {"path", missing}});
    EXPECT_EQ(Code(e), kMessage);
    EXPECT_TRUE(Message(e).startsWith("Unable to write \"" + missing + "\": "))
        << Message(e).toStdString();
    const QJsonObject png = Call("export", {{"kind", "display_png"}, {"path", missing}});
    EXPECT_TRUE(Message(png).startsWith("Unable to write \"" + missing + "\": "));

    // Turns the earlier case round: a sweep export needs time mode just as a spectrum export needs
    // frequency mode, and this refusal too must come before a file is created.
    Result(Call("set", {{"mode", "frequency"}}));
    const QJsonObject sweep = Call("export", {{"kind", "sweep_csv"}, {"path", fresh}});
    EXPECT_EQ(Code(sweep), kMessage);
    EXPECT_EQ(Message(sweep),
              "Sweep as CSV exports the time display; use Spectrum as CSV in frequency mode.");
    EXPECT_FALSE(QFile::exists(fresh));
}

TEST_F(MeasureMethodsTest, MeasureOfASquareWave) {
    FeedAndPause();
    // Measures and changes the panel in one call: the level and slope are applied first, and the
    // values in the answer already use them.
    const QJsonObject r =
        Result(Call("measure", {{"trace1.level", 0}, {"trace1.slope", "falling"}}));
    // The panel shows what the script set.
    EXPECT_EQ(tools->Panel()->Level(0), 0);
    EXPECT_EQ(tools->Panel()->LevelSlope(0), measure::Slope::Falling);
    const QJsonArray traces = r.value("traces").toArray();
    ASSERT_EQ(traces.size(), 2);
    const QJsonObject ch1 = traces[0].toObject();
    EXPECT_EQ(ch1.value("trace"), QJsonValue(1));
    EXPECT_EQ(ch1.value("unit"), QJsonValue("uV"));
    EXPECT_EQ(ch1.value("min"), QJsonValue(-250));
    EXPECT_EQ(ch1.value("max"), QJsonValue(250));
    EXPECT_EQ(ch1.value("p2p"), QJsonValue(500));
    EXPECT_EQ(ch1.value("mean"), QJsonValue(0));
    EXPECT_DOUBLE_EQ(ch1.value("rms").toDouble(), 250);
    // What the screen shows: the new sweep's 30000 samples and the previous sweep's 30000 after
    // them, whole periods each: 100 falling crossings a second, none counted across the seam.
    EXPECT_EQ(ch1.value("crossings"), QJsonValue(200));
    EXPECT_DOUBLE_EQ(ch1.value("crossing_rate").toDouble(), 100);
    EXPECT_EQ(ch1.value("slope"), QJsonValue("falling"));
    const QJsonObject span = ch1.value("span").toObject();
    const auto viewStart = static_cast<qint64>(view->Model().m_viewStart);
    EXPECT_EQ(span.value("first"), QJsonValue(viewStart));
    EXPECT_EQ(span.value("samples"), QJsonValue(60000));
    // The offset is the place on the screen and first is the index in the history. The right half
    // shows older samples than the left, so its first is the lower of the two.
    EXPECT_EQ(
        span.value("parts"),
        QJsonValue(QJsonArray{
            QJsonObject{{"offset", 0}, {"first", viewStart}, {"samples", 30000}},
            QJsonObject{{"offset", 30000}, {"first", viewStart - 30000}, {"samples", 30000}}}));
    const QJsonObject ch2 = traces[1].toObject();
    // Each half of the screen holds 30000 samples, more than seven ramps of 4000, so both ends of
    // the ramp are certainly in view: -2000 / 4 = -500 and 1999 / 4 = 499.75.
    EXPECT_EQ(ch2.value("min"), QJsonValue(-500));
    EXPECT_DOUBLE_EQ(ch2.value("max").toDouble(), 1999.0 * 8191 / 32764);

    // Rising through +100 uV: each part starts high, so its first period brings no rise; the
    // field keeps a level within its range.
    const QJsonObject rising = Result(Call(
        "measure", {{"trace1.level", 100}, {"trace1.slope", "rising"}, {"trace2.level", 5e12}}));
    const QJsonObject c1 = rising.value("traces").toArray()[0].toObject();
    // Each part has 100 periods but only 99 rises, as it begins already high. The first part ends
    // low and the second begins high, so joining them would count one more and give 199. The
    // falling count above could not show this.
    EXPECT_EQ(c1.value("crossings"), QJsonValue(198));
    EXPECT_EQ(c1.value("level"), QJsonValue(100));
    EXPECT_EQ(rising.value("traces").toArray()[1].toObject().value("level"), QJsonValue(1e9));
}

TEST_F(MeasureMethodsTest, BadMeasureParametersChangeNothing) {
    FeedAndPause();
    // Sets values that differ from the defaults, so that a reset would be noticed as well as a
    // change.
    Result(Call("measure", {{"trace1.level", 12.5}, {"trace1.slope", "falling"}}));
    for (const QJsonObject& params :
         {QJsonObject{{"trace1.slope", "down"}}, QJsonObject{{"trace1.level", "12"}},
          QJsonObject{{"trace1.level", true}, {"trace2.level", 3}},
          QJsonObject{{"trace3.level", 1}}, QJsonObject{{"level", 1}}}) {
        EXPECT_EQ(Code(Call("measure", params)), kInvalidParams);
    }
    EXPECT_EQ(tools->Panel()->Level(0), 12.5);
    EXPECT_EQ(tools->Panel()->Level(1), 0);
    EXPECT_EQ(tools->Panel()->LevelSlope(0), measure::Slope::Falling);

    Result(Call("set", {{"mode", "frequency"}}));
    EXPECT_EQ(Code(Call("measure")), kNotPossibleNow);
}

TEST_F(MeasureMethodsTest, CursorsRoundTrip) {
    FeedAndPause();
    // While hidden, the cursors report no positions. Traces are numbered from 1 in the calls and
    // from 0 in the panel and the cursor model.
    EXPECT_EQ(Result(Call("cursors")), (QJsonObject{{"visible", false}, {"trace", 1}}));
    EXPECT_EQ(Code(Call("cursors", {{"t1", 0.5}})), kNotPossibleNow) << "hidden";

    // Sample 15000 is high, 15200 low; 0.50667 s is nearest to sample 15200.
    const QJsonObject set = Result(
        Call("cursors", {{"visible", true}, {"t1", 0.5}, {"t2", 0.50667}, {"v1", 100}, {"v2", 0}}));
    EXPECT_TRUE(tools->Action("viewCursors")->isChecked());
    EXPECT_TRUE(tools->CursorsOn());
    EXPECT_EQ(set.value("mode"), QJsonValue("time"));
    EXPECT_EQ(set.value("t1"), QJsonValue(0.5));
    // 0.50667 x 30000 = 15200.1, which snaps to sample 15200. The time returned is that of the
    // sample and not the one asked for, so dt is 200 samples, 6.67 ms, and its inverse 150 Hz.
    EXPECT_DOUBLE_EQ(set.value("t2").toDouble(), 15200.0 / 30000);
    EXPECT_DOUBLE_EQ(set.value("dt").toDouble(), 200.0 / 30000);
    EXPECT_DOUBLE_EQ(set.value("inverse_dt").toDouble(), 150);
    EXPECT_EQ(set.value("unit"), QJsonValue("uV"));
    EXPECT_DOUBLE_EQ(set.value("v1").toDouble(), 100);
    EXPECT_DOUBLE_EQ(set.value("v2").toDouble(), 0);
    // Differences are second minus first: 0 - 100.
    EXPECT_DOUBLE_EQ(set.value("dv").toDouble(), -100);
    const QJsonArray traces = set.value("traces").toArray();
    ASSERT_EQ(traces.size(), 2);
    EXPECT_EQ(traces[0].toObject().value("at_t1"), QJsonValue(250));
    EXPECT_EQ(traces[0].toObject().value("at_t2"), QJsonValue(-250));
    // The window's readout says the same.
    const QString text = tools->Panel()->CursorText();
    for (const char* expected : {"T1: 500.0 ms", "T2: 506.7 ms", "CH1 at T1: 250.0 uV",
                                 "V1 (CH1): 100.0 uV", "dV: -100.0 uV"}) {
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
    }
    // A call without parameters only reads. Getting the same object back shows that the snapped
    // positions stay put when read again.
    EXPECT_EQ(Result(Call("cursors")), set);

    // Beyond the sweep: its first and last sample, as dragging past the edges does.
    const std::int64_t span = measure::SpanLength(tools->Scope().geometry.time);
    const QJsonObject edges = Result(Call("cursors", {{"t1", -3}, {"t2", 1e6}}));
    EXPECT_EQ(edges.value("t1"), QJsonValue(0));
    // The last sample is span - 1, because counting starts at 0: for 60000 samples that is 59999 /
    // 30000 s, just short of 2 s.
    EXPECT_DOUBLE_EQ(edges.value("t2").toDouble(), static_cast<double>(span - 1) / 30000);

    // Levels on trace 2, read in its unit.
    const QJsonObject ch2 = Result(Call("cursors", {{"trace", 2}, {"v1", 100}}));
    EXPECT_EQ(ch2.value("trace"), QJsonValue(2));
    EXPECT_EQ(tools->Panel()->CursorTrace(), 1u);
    EXPECT_EQ(tools->Cursors().Trace(), 1u);
    EXPECT_DOUBLE_EQ(ch2.value("v1").toDouble(), 100);

    Result(Call("cursors", {{"visible", false}}));
    EXPECT_FALSE(tools->Action("viewCursors")->isChecked());
    EXPECT_FALSE(tools->Overlay()->CursorsShown());
}

TEST_F(MeasureMethodsTest, BadCursorParametersChangeNothing) {
    FeedAndPause();
    const QJsonObject before = Result(Call("cursors", {{"visible", true}, {"t1", 0.1}}));
    // The last case pairs a good t1 with a trace number below 1. If t1 were applied before the
    // trace was checked, the comparison with before at the end would show it.
    const QJsonObject cases[] = {
        {{"visible", "yes"}}, {{"trace", 3}},         {{"trace", 1.5}}, {{"trace", "1"}},
        {{"t1", "0.2"}},      {{"v2", QJsonValue()}}, {{"t3", 1}},      {{"t1", 0.2}, {"trace", 0}},
    };
    for (const QJsonObject& params : cases) {
        EXPECT_EQ(Code(Call("cursors", params)), kInvalidParams)
            << QJsonDocument(params).toJson().toStdString();
    }
    // A different code from the cases above: f1 is a known parameter with a proper value, but it
    // has no meaning in the current mode.
    EXPECT_EQ(Code(Call("cursors", {{"f1", 100}})), kNotPossibleNow) << "time mode";
    // Hiding the cursors and placing one in the same call contradict each other. The whole call is
    // refused, so they also stay visible.
    EXPECT_EQ(Code(Call("cursors", {{"visible", false}, {"t1", 0.3}})), kNotPossibleNow);
    EXPECT_EQ(Result(Call("cursors")), before);
}

TEST_F(MeasureMethodsTest, FrequencyCursorsSnapToBins) {
    Result(Call("set", {{"mode", "frequency"}, {"freq.min", 0}, {"freq.max", 5000}}));
    const QJsonObject r = Result(Call("cursors", {{"visible", true}, {"f1", 1000}, {"f2", 2000}}));
    EXPECT_EQ(r.value("mode"), QJsonValue("frequency"));
    const double binWidth = measure::FrequencyOfBin(1);
    // With bins 30000 / 65536 Hz apart, 1000 Hz falls at 2184.53 and snaps to bin 2185, about
    // 1000.21 Hz; 2000 Hz falls at 4369.07 and snaps to bin 4369, about 1999.97 Hz.
    EXPECT_DOUBLE_EQ(r.value("f1").toDouble(), std::round(1000 / binWidth) * binWidth);
    EXPECT_DOUBLE_EQ(r.value("f2").toDouble(), std::round(2000 / binWidth) * binWidth);
    EXPECT_DOUBLE_EQ(r.value("df").toDouble(), r.value("f2").toDouble() - r.value("f1").toDouble());
    // No spectrum computed yet: no power to read.
    const QJsonArray traces = r.value("traces").toArray();
    ASSERT_EQ(traces.size(), 2);
    // A missing key would read as undefined, for which isNull() is false, so this also checks that
    // the key is there with an explicit null and not a power of 0.
    EXPECT_TRUE(traces[0].toObject().value("power_at_f1").isNull());
    EXPECT_EQ(Code(Call("cursors", {{"t1", 0.1}})), kNotPossibleNow);
    EXPECT_EQ(Code(Call("cursors", {{"v1", 1}})), kNotPossibleNow);
}

// A strong 1 kHz line reaches far beyond the display's 32-bit values: the export and the
// frequency cursors carry its true power, with its density; in time mode the export says that
// frequency mode is needed.
TEST_F(MeasureMethodsTest, SpectrumExportCarriesTheUnclippedPower) {
    const QString path = Path("spectrum.csv");
    const QJsonObject timeMode = Call("export", {{"kind", "spectrum_csv"}, {"path", path}});
    EXPECT_EQ(Code(timeMode), kMessage);
    EXPECT_TRUE(Message(timeMode).contains("frequency mode")) << Message(timeMode).toStdString();
    // The refusal must name the mode and not look like a problem with the file.
    EXPECT_FALSE(Message(timeMode).contains("Unable to write"));

    Result(Call("set", {{"mode", "frequency"}, {"freq.min", 900}, {"freq.max", 1100}}));
    // A sine of amplitude 10000 with 30 samples a period, which is 1000 Hz. 130000 samples are
    // more than the 65536 of one spectrum, so at least one is computed.
    FeedN(130000, [](std::size_t i) {
        const double v = 10000 * std::sin(6.283185307179586 * static_cast<double>(i) / 30);
        return std::make_pair(static_cast<std::int16_t>(std::lround(v)), std::int16_t{0});
    });
    ASSERT_FALSE(view->Model().m_spectrum[0].empty());
    const std::uint32_t bin = 2185;  // 1000 Hz x 65536 / 30000 = 2184.5: the line's two bins
    // Just under 2147483647, the largest signed 32-bit value: the display is at its ceiling in
    // this bin. A larger power in the file can't have come from these drawn values.
    ASSERT_EQ(view->Model().m_spectrum[0][bin], 2147480000);  // what the display draws
    Result(Call("export", {{"kind", "spectrum_csv"}, {"path", path}}));
    std::ifstream in(path.toStdString());
    std::string line;
    bool header = false;
    double peak = 0;
    while (std::getline(in, line)) {
        // Lines before the column titles are the file's header and are skipped; peak is gathered
        // only from the rows after them.
        if (line.rfind("frequency_hz,", 0) == 0) {
            header = true;
            EXPECT_NE(line.find("(uV^2/Hz)"), std::string::npos) << line;
            continue;
        }
        if (!header) {
            continue;
        }
        const auto fields = exporting::SplitCsvLine(line);
        ASSERT_TRUE(fields && fields->size() >= 4) << line;
        // Field 1 is CH1's power. A field that isn't a number counts as 0, so it can't raise the
        // peak.
        peak = std::max(peak, exporting::ParseNumber((*fields)[1]).value_or(0));
    }
    EXPECT_TRUE(header);
    EXPECT_GT(peak, 1e15);  // (10000 x the window's sum / 2)^2 is about 3e16

    const QJsonObject r = Result(Call("cursors", {{"visible", true}, {"f1", 1000}}));
    const double atF1 = r.value("traces").toArray()[0].toObject().value("power_at_f1").toDouble();
    // A null or missing power would read as 0 here and fail, so this also shows that the cursor
    // found a spectrum.
    EXPECT_GT(atF1, 1e15);
}

// With the spike band drawn on CH1 (a 100 Hz square of +-1000 on an offset of 400): measure,
// cursors and the sweep export give what is drawn and say so; the samples as recorded stay
// available. CH2 has no filter and reads as before.
TEST_F(MeasureMethodsTest, AFilteredTraceIsMeasuredAndExportedAsDrawn) {
    // Set before the packets are fed, so the whole of both sweeps is drawn through the filter.
    view->Neural().SetDisplayFilter(0, vq::dsp::FilterKind::SpikeBand);
    const auto offset = [](std::size_t i) {
        const auto [a, b] = Signal(i);
        // CH1 now swings between 1400 and -600, that is 350 and -150 uV, with a mean of 100 uV.
        return std::make_pair(static_cast<std::int16_t>(a + 400), b);
    };
    FeedN(90000, offset);
    ASSERT_EQ(Result(Call("pause")).value("play"), QJsonValue("pause"));
    const QString band = "spike band 300-6000 Hz, order 2";

    const QJsonArray drawn = Result(Call("measure")).value("traces").toArray();
    const QJsonArray recorded = Result(Call("measure", {{"raw", true}})).value("traces").toArray();
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_EQ(drawn[0].toObject().value("filter"), QJsonValue(band));
    EXPECT_EQ(drawn[0].toObject().value("values"), QJsonValue("filtered"));
    EXPECT_EQ(recorded[0].toObject().value("values"), QJsonValue("raw"));
    // The band takes the offset away: 400 A/D units are 100 uV.
    EXPECT_LT(std::abs(drawn[0].toObject().value("mean").toDouble()), 1.0);
    EXPECT_DOUBLE_EQ(recorded[0].toObject().value("mean").toDouble(), 100);
    // The same samples were measured both times, so the filter alone accounts for the different
    // means.
    EXPECT_EQ(drawn[0].toObject().value("span"), recorded[0].toObject().value("span"));
    // An unfiltered trace has a filter of null and no values key at all, even though the other
    // trace is filtered.
    EXPECT_EQ(drawn[1].toObject().value("filter"), QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(drawn[1].toObject().contains("values"));
    EXPECT_EQ(drawn[1].toObject().value("mean"), recorded[1].toObject().value("mean"));
    EXPECT_EQ(Code(Call("measure", {{"raw", 1}})), kInvalidParams);
    tools->SetMeasurementsOn(true);
    EXPECT_TRUE(tools->Panel()->MeasurementText().contains("CH1 filter: " + band))
        << tools->Panel()->MeasurementText().toStdString();
    tools->SetMeasurementsOn(false);

    // Sample 15100 lies mid-way along a high half-period, where the band has settled near 0.
    const QJsonObject c = Result(Call("cursors", {{"visible", true}, {"t1", 15100.0 / 30000}}));
    const QJsonObject ch1 = c.value("traces").toArray()[0].toObject();
    EXPECT_EQ(ch1.value("filter"), QJsonValue(band));
    // 15100 is 100 samples into its period of 300, so the recorded value is the high one: 1400 / 4
    // = 350 uV.
    EXPECT_DOUBLE_EQ(ch1.value("raw_at_t1").toDouble(), 350);
    EXPECT_LT(std::abs(ch1.value("at_t1").toDouble()), 25);
    EXPECT_FALSE(c.value("traces").toArray()[1].toObject().contains("raw_at_t1"));
    EXPECT_TRUE(tools->Panel()->CursorText().contains("CH1 filter: " + band));

    // The export: each column's samples span what the display drew there.
    const QString path = Path("filtered.csv");
    Result(Call("export", {{"kind", "sweep_csv"}, {"path", path}}));
    std::ifstream in(path.toStdString());
    std::vector<std::string> header;
    std::vector<std::int32_t> values;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind('#', 0) == 0) {
            header.push_back(line);
            continue;
        }
        const auto fields = exporting::SplitCsvLine(line);
        ASSERT_TRUE(fields && fields->size() == 3);
        // The row of column titles also has three fields but no number in this one, so it is
        // passed over and values[0] is the first sample.
        if (const auto v = exporting::ParseNumber((*fields)[1])) {
            // Turns microvolts back into A/D units, the unit of the display points: 350 uV x 4 =
            // 1400. Rounding takes out what the decimal text lost.
            values.push_back(static_cast<std::int32_t>(std::lround(*v * 32764 / 8191)));
        }
    }
    EXPECT_NE(std::find(header.begin(), header.end(),
                        "# display filters (the values as drawn, filtered): CH1 " +
                            band.toStdString() + "; CH2 none"),
              header.end());
    ASSERT_EQ(values.size(), 60000u);
    const std::deque<vq::capture::DisplayPoint>& points = view->Disp().m_points[0];
    ASSERT_GE(points.size(), 600u);
    for (std::size_t col = 0; col < 600; ++col) {
        if (col == 300) {
            continue;  // the column being written: its point holds the new one's start already
        }
        // A point is drawn from the sample before it on; at the sweep's start that one is not
        // in the export.
        const auto first = static_cast<std::ptrdiff_t>(100 * col - (col == 0 ? 0 : 1));
        const auto last = static_cast<std::ptrdiff_t>(100 * col + 100);
        const auto [lo, hi] = std::minmax_element(values.begin() + first, values.begin() + last);
        if (col == 0) {
            // The point may reach beyond the exported samples, because it includes one the file
            // lacks, so it only has to enclose them. The slack of 2 A/D units is 0.5 uV.
            EXPECT_LE(points[col].min, *lo + 2);
            EXPECT_GE(points[col].max, *hi - 2);
            continue;
        }
        EXPECT_NEAR(points[col].max, *hi, 2) << col;
        EXPECT_NEAR(points[col].min, *lo, 2) << col;
    }

    // As recorded, on request: the samples times the scaling, and the header says so.
    const QString rawPath = Path("recorded.csv");
    Result(Call("export", {{"kind", "sweep_csv"}, {"path", rawPath}, {"raw", true}}));
    const std::vector<std::string> rows = DataRows(rawPath);
    ASSERT_EQ(rows.size(), 60001u);
    const auto row1 = exporting::SplitCsvLine(rows[1]);
    ASSERT_TRUE(row1);
    // Row 1 is the first sample of the paused sweep, a high one: (1000 + 400) / 4 = 350 uV
    // exactly, with no tolerance needed as no filter is involved.
    EXPECT_EQ(exporting::ParseNumber((*row1)[1]),
              static_cast<double>(Sample(0, view->Model().m_viewStart) + 400) * 8191 / 32764);
    // The raw parameter belongs to the sweep export; a history export refuses it even when it is a
    // proper true.
    EXPECT_EQ(Code(Call("export", {{"kind", "history_csv"}, {"path", rawPath}, {"raw", true}})),
              kInvalidParams);
}

}  // namespace
}  // namespace vq::test
