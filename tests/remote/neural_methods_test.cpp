// filters, acquisition, spikes, audio, snapshot, screenshot's overlays and the CSV layout on the
// real frame and view fed from the in-process publisher, called through the remote server's
// socket.
#include <QAction>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRadioButton>
#include <QTemporaryDir>

#include <memory>

#include "app/measure_tools.h"
#include "audio/audio_monitor.h"
#include "audio/audio_panel.h"
#include "audio/test_sink.h"
#include "display/cursor_overlay.h"
#include "remote/scope_methods.h"
#include "remote/socket_calls.h"
#include "res/resource.h"
#include "view/spike_overlay_window.h"
#include "view_capture/capture_fixture.h"

namespace vq::test {
namespace {

using remote::kInvalidParams;
using remote::kMessage;
using remote::kNotPossibleNow;

// 100 Hz square of +-1000 on CH1, a slow ramp on CH2.
std::pair<std::int16_t, std::int16_t> Signal(std::size_t i) {
    // One period is 300 samples: i = 149 still gives 1000, i = 150 gives -1000, and i = 300 starts
    // again.
    const auto square = static_cast<std::int16_t>(i % 300 < 150 ? 1000 : -1000);
    // The remainder is made an int before 2000 is taken off, because i is unsigned and i = 0 would
    // otherwise wrap to a huge value. The ramp runs from -2000 to 1999 and starts over every 4000
    // samples.
    const auto ramp = static_cast<std::int16_t>(static_cast<int>(i % 4000) - 2000);
    return {square, ramp};
}

// The profile outlives a single test, so the fixture runs this both before and after each one.
// Removing a section name takes out the keys below it, for example "Neural" with "Neural/MainsHz".
// A test that makes the program write to another section needs that section added to the list.
void ClearProfileSections() {
    QSettings profile = AppProfile();
    for (const char* section : {"Neural", "Audio", "Measure", "Display", "Export"}) {
        profile.remove(section);
    }
    // Carries the removals to the stored profile now instead of leaving them pending in this
    // object.
    profile.sync();
}

// Each test gets its own frame, view, server and temporary directory, since gtest builds a new
// fixture object per test. The profile is the one thing they share, hence the clearing on both
// sides.
class NeuralMethodsTest : public CaptureFixture, public CSocketCalls {
  protected:
    // The sections go before the base fixture is set up, so that nothing built there can start
    // from settings an earlier run left behind. The tests count on the defaults, such as filters
    // "none" and mains at 50 Hz.
    void SetUp() override {
        ClearProfileSections();
        CaptureFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only. Without this check
        // the lines below would run on and dereference a view that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(dir.isValid());
        // The methods are registered before the server listens, so a connected client finds them
        // in place from its first request.
        remote::AddScopeMethods(server, *view, Frame().MeasureTools());
        ASSERT_TRUE(Listen(server, "neural"));
        PutChannel(1, 2, 1);
    }
    // A command that fails during a call has to answer the client with its message, not open a box
    // that waits for a user. Every test therefore ends by checking that no box came up.
    void TearDown() override {
        // The text after << is evaluated only when the check fails, so messages[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(messages.empty()) << "a message box was shown: " << messages[0].text;
        // The registered methods were given the view and the measure tools, so the server stops
        // before the base fixture takes those down.
        server.Stop();
        CaptureFixture::TearDown();
        // Comes last, so that settings written while the frame closes are removed as well.
        ClearProfileSections();
    }

    QString Path(const char* name) const { return dir.filePath(name); }
    view::CNeuralViews& Neural() { return view->Neural(); }

    remote::CRemoteServer server;
    // Deleted with its contents when the fixture object is destroyed, so the tests need not remove
    // the files they write.
    QTemporaryDir dir;
};

TEST_F(NeuralMethodsTest, FiltersAreChosenAsTheMenuChoosesThem) {
    EXPECT_EQ(Result(Call("filters")),
              (QJsonObject{{"trace1", "none"}, {"trace2", "none"}, {"mains_hz", 50}}));
    // The name is sent in mixed case and comes back as "spike_band": the answer gives the method's
    // own spelling, not an echo of the request.
    const QJsonObject r = Result(
        Call("filters", {{"trace1", "Spike_Band"}, {"trace2", "mains_notch"}, {"mains_hz", 60}}));
    EXPECT_EQ(r,
              (QJsonObject{{"trace1", "spike_band"}, {"trace2", "mains_notch"}, {"mains_hz", 60}}));
    // Requests count traces from 1 and the view counts from 0, so "trace1" is DisplayFilter(0).
    EXPECT_EQ(Neural().DisplayFilter(0).kind, dsp::FilterKind::SpikeBand);
    EXPECT_EQ(Neural().DisplayFilter(1).kind, dsp::FilterKind::MainsNotch);
    EXPECT_EQ(Neural().DisplayFilter(1).mainsHz, 60);
    // Kept in the profile, as a menu choice is.
    EXPECT_EQ(AppProfile().value("Neural/FilterCh1").toInt(), 1);
    EXPECT_EQ(AppProfile().value("Neural/MainsHz").toInt(), 60);
    // The filtered trace is what the display draws from now on.
    FeedN(3000, Signal);
    EXPECT_TRUE(Neural().NeuralTap().IsFiltered(0));
    // Names trace1 only. A parameter left out keeps its value, so trace 2 must still have its
    // notch two lines further down.
    Result(Call("filters", {{"trace1", "none"}}));
    EXPECT_FALSE(Neural().NeuralTap().IsFiltered(0));
    EXPECT_EQ(Neural().DisplayFilter(1).kind, dsp::FilterKind::MainsNotch);
}

// Each call builds on the state the previous one left, so the order of the steps matters: the
// average is filled first, then its kind is changed, then the mode.
TEST_F(NeuralMethodsTest, AverageAndPersistenceFollowTheSweeps) {
    const QJsonObject before = Result(Call("acquisition"));
    EXPECT_EQ(before.value("mode"), QJsonValue("normal"));
    EXPECT_EQ(before.value("exponential"), QJsonValue(false));

    const QJsonObject avg = Result(Call("acquisition", {{"mode", "average"}, {"sweeps", 4}}));
    EXPECT_EQ(avg.value("mode"), QJsonValue("average"));
    EXPECT_EQ(avg.value("sweeps"), QJsonValue(4));
    EXPECT_EQ(Neural().Acquisition().Mode(), view::AcquisitionMode::Average);
    // Three whole sweeps of 60000 samples at 200 ms/DIV: the average holds them, as the status
    // bar says.
    FeedN(3 * 60000 + 10, Signal);
    // The 10 samples beyond 3 * 60000 begin a fourth sweep. It is not complete and must not count,
    // so the answer is 3 and not 4.
    EXPECT_EQ(Result(Call("acquisition")).value("averaged"), QJsonValue(3));
    EXPECT_EQ(Frame().StatusText(), "avg 3/4");

    // Neither the mode nor the number of sweeps is sent, so the 4 set earlier has to survive,
    // while the count of averaged sweeps falls from 3 back to 0.
    const QJsonObject exp = Result(Call("acquisition", {{"exponential", true}}));
    EXPECT_EQ(exp.value("exponential"), QJsonValue(true));
    EXPECT_EQ(exp.value("sweeps"), QJsonValue(4));
    EXPECT_EQ(exp.value("averaged"), QJsonValue(0)) << "a new way of averaging starts afresh";

    // A depth of 0 is a legal value; the table of bad calls further down has -1 as a refused one.
    const QJsonObject persistence =
        Result(Call("acquisition", {{"mode", "persistence"}, {"persistence_depth", 0}}));
    EXPECT_EQ(persistence.value("mode"), QJsonValue("persistence"));
    EXPECT_EQ(persistence.value("persistence_depth"), QJsonValue(0));
    EXPECT_EQ(Neural().PersistenceDepth(), 0U);
    EXPECT_EQ(AppProfile().value("Neural/Acquisition").toInt(), 2);
    Result(Call("acquisition", {{"mode", "normal"}}));
    EXPECT_EQ(Neural().Acquisition().Mode(), view::AcquisitionMode::Normal);
}

TEST_F(NeuralMethodsTest, SpikeTriggerThresholdAndOverlay) {
    const QJsonObject r =
        Result(Call("spikes", {{"trigger", true}, {"threshold", -5.5}, {"overlay", true}}));
    EXPECT_EQ(r, (QJsonObject{{"trigger", true}, {"threshold", -5.5}, {"overlay", true}}));
    EXPECT_TRUE(Neural().SpikeTrigger());
    // Compared exactly, which works because -5.5 has an exact binary form and passes through JSON
    // unchanged.
    EXPECT_EQ(Neural().SpikeFactor(), -5.5);
    // Fatal on null, since the next line and the end of the test dereference the window.
    ASSERT_NE(Neural().OverlayWindow(), nullptr);
    EXPECT_TRUE(Neural().OverlayWindow()->isVisible());
    EXPECT_TRUE(AppProfile().value("Neural/SpikeTrigger").toBool());

    // The threshold is not sent and has to stay at -5.5 even though the trigger is switched off.
    const QJsonObject off = Result(Call("spikes", {{"overlay", false}, {"trigger", false}}));
    EXPECT_EQ(off.value("threshold"), QJsonValue(-5.5));
    EXPECT_FALSE(Neural().SpikeTrigger());
    // The overlay window is hidden, not destroyed: the pointer is still used here after the
    // overlay was switched off.
    EXPECT_FALSE(Neural().OverlayWindow()->isVisible());
}

// One request that must be refused, with the error code expected and the parameter the error has
// to point at.
struct BadCall {
    const char* method;
    QJsonObject params;
    int code;
    const char* setting;  // named in data.setting; null: none
};

TEST_F(NeuralMethodsTest, BadParametersAreRefusedBeforeAnythingChanges) {
    // Several rows sit next to a limit or break the type: 1 and 1025 sweeps are refused where 4 is
    // accepted, 4.5 is not a whole number, and a threshold of -2.5 or -9 is refused where -5.5
    // passes. Volume 0 differs: the value is not at fault, but audio is not running, so the code
    // is kNotPossibleNow.
    const BadCall calls[] = {
        // The valid parameter before the wrong one is not applied either.
        {"filters", {{"trace1", "spike_band"}, {"trace2", "lowpass"}}, kInvalidParams, "trace2"},
        {"filters", {{"trace1", "spike_band"}, {"mains_hz", 55}}, kInvalidParams, "mains_hz"},
        {"filters", {{"trace1", 1}}, kInvalidParams, "trace1"},
        {"filters", {{"trace3", "none"}}, kInvalidParams, nullptr},
        {"acquisition", {{"mode", "average"}, {"sweeps", 1}}, kInvalidParams, "sweeps"},
        {"acquisition", {{"mode", "average"}, {"sweeps", 1025}}, kInvalidParams, "sweeps"},
        {"acquisition", {{"mode", "average"}, {"sweeps", 4.5}}, kInvalidParams, "sweeps"},
        {"acquisition", {{"persistence_depth", -1}}, kInvalidParams, "persistence_depth"},
        {"acquisition", {{"mode", "envelope"}}, kInvalidParams, "mode"},
        {"spikes", {{"trigger", true}, {"threshold", -2.5}}, kInvalidParams, "threshold"},
        {"spikes", {{"trigger", true}, {"threshold", -9}}, kInvalidParams, "threshold"},
        {"spikes", {{"overlay", "yes"}}, kInvalidParams, "overlay"},
        {"audio", {{"enabled", true}, {"trace", 3}}, kInvalidParams, "trace"},
        {"audio", {{"enabled", true}, {"volume_db", 61}}, kInvalidParams, "volume_db"},
        {"audio", {{"volume_db", 0}}, kNotPossibleNow, "volume_db"},
        {"snapshot", {{"action", "keep"}}, kInvalidParams, "action"},
        {"snapshot", {{"action", "save"}}, kInvalidParams, nullptr},
        {"snapshot", {{"action", "load"}, {"path", "relative.csv"}}, kInvalidParams, nullptr},
        {"snapshot", {{"action", "take"}, {"path", "/tmp/x.csv"}}, kInvalidParams, "path"},
        {"screenshot", {{"overlays", 1}}, kInvalidParams, "overlays"},
    };
    // The rows run on one view with no reset between them. A value that slipped through in any row
    // and was not overwritten would still be there for the checks after the loop.
    for (const BadCall& c : calls) {
        SCOPED_TRACE(std::string(c.method) + " " +
                     QJsonDocument(c.params).toJson(QJsonDocument::Compact).toStdString());
        const QJsonObject answer = Call(c.method, c.params);
        EXPECT_EQ(Code(answer), c.code);
        // A null setting skips this check; it does not demand that the error carries no setting.
        if (c.setting != nullptr) {
            EXPECT_EQ(answer.value("error").toObject().value("data").toObject().value("setting"),
                      QJsonValue(c.setting));
        }
    }
    // Two of the rows sent a valid "spike_band" for trace1 beside a wrong parameter, so None here
    // shows that the valid half was held back too.
    EXPECT_EQ(Neural().DisplayFilter(0).kind, dsp::FilterKind::None);
    EXPECT_EQ(Neural().Acquisition().Mode(), view::AcquisitionMode::Normal);
    EXPECT_FALSE(Neural().SpikeTrigger());
    // Two rows asked for enabled: true along with a bad value. Null means that neither got as far
    // as creating the monitor.
    EXPECT_EQ(Frame().AudioMonitor(), nullptr);
    EXPECT_FALSE(Frame().MeasureTools()->HasSnapshot());
    // SetUp removed the group, and a single key written below it would bring it back, so its
    // absence shows that nothing was saved.
    EXPECT_FALSE(AppProfile().childGroups().contains("Neural"));
}

TEST_F(NeuralMethodsTest, AudioMonitorAndItsPanel) {
    // The sink factory is put in place before the first call that enables audio, so the monitor
    // opens the test sink at 48000 Hz and not a real device.
    auto record = std::make_shared<TestSinkRecord>();
    Frame().SetAudioSinkFactory(TestSinkFactory(record, 48000));
    // Before it was ever started the panel's settings are what the profile holds.
    EXPECT_EQ(Result(Call("audio")), (QJsonObject{{"enabled", false},
                                                  {"trace", 1},
                                                  {"volume_db", 20},
                                                  {"muted", false},
                                                  {"output", QJsonValue::Null}}));
    const QJsonObject on =
        Result(Call("audio", {{"enabled", true}, {"trace", 2}, {"volume_db", -6}}));
    EXPECT_EQ(on.value("enabled"), QJsonValue(true));
    EXPECT_EQ(on.value("trace"), QJsonValue(2));
    EXPECT_EQ(on.value("volume_db"), QJsonValue(-6));
    EXPECT_EQ(on.value("output"), QJsonValue("test sink: 48000 Hz, resampled from 30000 Hz"));
    audio::CAudioMonitor* monitor = Frame().AudioMonitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->Running());
    EXPECT_TRUE(Frame().Command(res::ID_VIEW_AUDIO_MONITOR)->isChecked());
    // The view, the panel's buttons and the profile count traces from 0, so trace 2 of the request
    // is 1 in each of them.
    EXPECT_EQ(view->Neural().AudioTrace(), 1U);
    // Decibels to amplitude: 10^(-6/20) = 0.501.
    EXPECT_NEAR(monitor->Gain(), 0.501F, 1e-3F);
    ASSERT_NE(Frame().AudioPanel(), nullptr);
    EXPECT_TRUE(Frame().AudioPanel()->TraceButton(1)->isChecked());

    // Muted and switched off in one call: the panel takes the setting first.
    const QJsonObject off = Result(Call("audio", {{"muted", true}, {"enabled", false}}));
    EXPECT_EQ(off.value("enabled"), QJsonValue(false));
    EXPECT_EQ(off.value("muted"), QJsonValue(true));
    // The same pointer is read after switching off: the monitor is stopped but kept.
    EXPECT_FALSE(monitor->Running());
    EXPECT_FALSE(Frame().AudioPanel()->isVisible());
    EXPECT_TRUE(AppProfile().value("Audio/Muted").toBool());
    EXPECT_EQ(AppProfile().value("Audio/Trace").toInt(), 1);
    // Trace 1 is a valid value, but with audio off a setting on its own is refused. The call above
    // could set "muted" because it also carried "enabled".
    EXPECT_EQ(Code(Call("audio", {{"trace", 1}})), kNotPossibleNow);
}

TEST_F(NeuralMethodsTest, AudioWithoutAnOutputDeviceSaysWhatTheMenuSays) {
    Frame().SetAudioSinkFactory(NoDeviceFactory());
    const QJsonObject first = Call("audio", {{"enabled", true}});
    // The text the menu command would show in a box becomes the error's message, under a code of
    // its own.
    EXPECT_EQ(Code(first), kMessage);
    EXPECT_EQ(Message(first), "No audio output device was found. Audio monitoring stays off.");
    // The box comes once; afterwards the status bar says it.
    const QJsonObject again = Call("audio", {{"enabled", true}});
    EXPECT_EQ(Code(again), kMessage);
    EXPECT_EQ(Message(again), "No audio output device: audio monitoring is off");
    EXPECT_EQ(Result(Call("audio")).value("enabled"), QJsonValue(false));
}

TEST_F(NeuralMethodsTest, SnapshotTakenSavedClearedAndLoadedBack) {
    // A sweep is 60000 samples, so 90000 fill one and leave the next half full with 30000. The row
    // count checked at the end depends on this.
    FeedN(90000, Signal);
    ASSERT_EQ(Result(Call("pause")).value("play"), QJsonValue("pause"));
    // Without an action the method only reports, so no snapshot exists yet.
    EXPECT_EQ(Result(Call("snapshot")), (QJsonObject{{"taken", false}, {"traces", QJsonArray{}}}));
    const QJsonObject taken = Result(Call("snapshot", {{"action", "take"}}));
    EXPECT_EQ(taken.value("taken"), QJsonValue(true));
    const QJsonArray traces = taken.value("traces").toArray();
    // Fatal on a wrong size, because the elements are indexed right after.
    ASSERT_EQ(traces.size(), 2);
    EXPECT_EQ(traces[0].toObject().value("channel"), QJsonValue(1));
    EXPECT_EQ(traces[1].toObject().value("unit"), QJsonValue("uV"));
    // The reference is drawn over the display, as after the menu command.
    EXPECT_TRUE(Frame().MeasureTools()->Overlay()->HasReference());

    const QString path = Path("snap.csv");
    const QJsonObject saved = Result(Call("snapshot", {{"action", "save"}, {"path", path}}));
    EXPECT_EQ(saved.value("path"), QJsonValue(path));
    EXPECT_GT(saved.value("rows").toInteger(), 0);
    EXPECT_TRUE(QFile::exists(path));
    // Clearing before the load makes sure that what is found afterwards came from the file and not
    // from the snapshot still in memory.
    EXPECT_EQ(Result(Call("snapshot", {{"action", "clear"}})).value("taken"), QJsonValue(false));
    EXPECT_FALSE(Frame().MeasureTools()->Overlay()->HasReference());

    const QJsonObject loaded = Result(Call("snapshot", {{"action", "load"}, {"path", path}}));
    EXPECT_EQ(loaded.value("taken"), QJsonValue(true));
    ASSERT_EQ(loaded.value("traces").toArray().size(), 2);
    // The paused sweep holds samples in its first half: the rows saved, each at its time.
    EXPECT_EQ(loaded.value("traces").toArray()[0].toObject().value("samples"), saved.value("rows"));
    EXPECT_TRUE(Frame().MeasureTools()->Overlay()->HasReference());
}

TEST_F(NeuralMethodsTest, SnapshotRefusalsAreTheCommandsMessages) {
    const QString missing = Path("missing.csv");
    // A readable file with proper rows but the wrong header, so the refusal comes from the check
    // of the columns and not from opening the file.
    QFile notCsv(Path("not.csv"));
    ASSERT_TRUE(notCsv.open(QIODevice::WriteOnly));
    notCsv.write("hello,world\n1,2\n");
    // Closing flushes QFile's buffer, so the header is on disk when the load reads it.
    notCsv.close();
    const struct {
        QJsonObject params;
        QString message;
    } cases[] = {
        {{{"action", "save"}, {"path", Path("none.csv")}}, "There is no snapshot to save."},
        {{{"action", "load"}, {"path", missing}},
         "Unable to read \"" + missing + "\": No such file or directory."},
        {{{"action", "load"}, {"path", notCsv.fileName()}},
         "Unable to read \"" + notCsv.fileName() +
             "\": line 1: the first column must be \"time_s\"; is this a sweep or history "
             "export?."},
    };
    for (const auto& c : cases) {
        const QJsonObject answer = Call("snapshot", c.params);
        EXPECT_EQ(Code(answer), kMessage);
        // Compared as std::string so that gtest prints both texts readably when they differ.
        EXPECT_EQ(Message(answer).toStdString(), c.message.toStdString());
    }
    // The refused save must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(Path("none.csv")));
    Result(Call("set", {{"mode", "frequency"}}));
    const QJsonObject frequency = Call("snapshot", {{"action", "take"}});
    EXPECT_EQ(Code(frequency), kMessage);
    EXPECT_EQ(Message(frequency), "A snapshot is taken of the time display.");
}

TEST_F(NeuralMethodsTest, CsvTableIsTheUsersChoiceUnlessTheScriptSays) {
    FeedN(3000, Signal);
    Result(Call("pause"));
    // Found by its object name; renaming the action makes this return null and the next line stop
    // the test.
    QAction* choice = Frame().findChild<QAction*>("exportCsvTable");
    ASSERT_NE(choice, nullptr);
    EXPECT_FALSE(choice->isChecked());
    // An undefined table means that the parameter is left out and the user's choice decides. When
    // it is given it wins in both directions: true over an unchecked choice, false over a checked
    // one.
    const struct {
        bool chosen;
        QJsonValue table;
        const char* firstLine;
    } cases[] = {
        {false, QJsonValue::Undefined, "# program:"},
        {false, true, "time_s,"},
        {true, QJsonValue::Undefined, "time_s,"},
        {true, false, "# program:"},
    };
    for (const auto& c : cases) {
        // In the first row the action is already unchecked, so nothing is toggled or needs to be
        // stored; the missing key then reads as false, which is what the next line expects.
        choice->setChecked(c.chosen);
        EXPECT_EQ(AppProfile().value("Export/CsvTable").toBool(), c.chosen);
        for (const char* kind : {"sweep_csv", "history_csv"}) {
            SCOPED_TRACE(std::string(kind) + (c.chosen ? " chosen" : "") +
                         (c.table.isBool() ? (c.table.toBool() ? " table" : " notes") : ""));
            QJsonObject params{{"kind", kind}, {"path", Path("t.csv")}};
            if (!c.table.isUndefined()) {
                params.insert("table", c.table);
            }
            Result(Call("export", params));
            // Each round exports over the same t.csv. The file object closes at the end of the
            // round, before the next export writes there.
            QFile file(Path("t.csv"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readLine().startsWith(c.firstLine));
        }
    }
    // The number 1 is not taken for true: the parameter has to be a JSON boolean.
    EXPECT_EQ(Code(Call("export", {{"kind", "sweep_csv"}, {"path", Path("t.csv")}, {"table", 1}})),
              kInvalidParams);
    // Here the boolean is fine but the kind is not a CSV, so the parameter is refused instead of
    // being ignored.
    EXPECT_EQ(
        Code(Call("export", {{"kind", "history_wav"}, {"path", Path("t.wav")}, {"table", true}})),
        kInvalidParams);
}

TEST_F(NeuralMethodsTest, ScreenshotWithOverlaysIsWhatTheScreenShows) {
    FeedN(30000, Signal);
    Result(Call("pause"));
    Result(Call("set", {{"display.labels", true}}));
    Result(Call("cursors", {{"visible", true}, {"t1", 0.5}, {"t2", 1.0}}));
    // Decodes the PNG and brings it to RGB32. QImage's comparison takes the pixel format into
    // account, so all the pictures compared below are converted to the same one.
    const auto shot = [&](const QJsonObject& params) {
        const QJsonObject r = Result(Call("screenshot", params));
        return QImage::fromData(QByteArray::fromBase64(r.value("png_base64").toString().toLatin1()),
                                "PNG")
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage plain = shot({});
    const QImage shown = shot({{"overlays", true}});
    // Without the parameter: the picture alone, as before.
    EXPECT_EQ(plain, view->Disp().Snapshot().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(plain, shot({{"overlays", false}}));
    // With it: the display as it is on the screen, labels and cursors drawn over the picture.
    ASSERT_EQ(shown.size(), plain.size());
    EXPECT_NE(shown, plain);
    // Grabbing renders the widget together with its child widgets, which gives the reference for
    // the picture with overlays.
    const QImage grabbed = view->Disp().grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Equal sizes are needed before the loop, which reads the same x and y from both images.
    ASSERT_EQ(grabbed.size(), shown.size());
    // The labels' corner as the screen has it, and nowhere more than a glyph's edge apart (the
    // cursors' names are smoothed a shade differently off the screen).
    const QRect corner(0, 0, 140, 40);
    EXPECT_EQ(shown.copy(corner), grabbed.copy(corner));
    EXPECT_NE(shown.copy(corner), plain.copy(corner));
    int differ = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            differ += shown.pixel(x, y) != grabbed.pixel(x, y) ? 1 : 0;
        }
    }
    // Up to 0.2 % of the pixels may differ: a picture of 1000 x 500 has 500000 pixels, so fewer
    // than 1000.
    EXPECT_LT(differ, shown.width() * shown.height() / 500);
}

}  // namespace
}  // namespace vq::test
