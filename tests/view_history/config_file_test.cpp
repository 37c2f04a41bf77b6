// Saving and loading ".ocf" files through the view, over the in-process publisher.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "history_fixture.h"
#include "support/test_env.h"
#include "view/ocf_format.h"

using namespace vq::res;
namespace capture = vq::capture;
using namespace vq::test;
using namespace vq::view;
namespace platform = vq::platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so the tests check the size
// before they index into the result.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content, so a shorter file keeps no tail of a longer one written earlier
// under the same path. The stream is closed on return, so the view can open the file at once.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Encodes a complete file and copies it into a vector, which the tests can then shorten or alter
// byte by byte.
Bytes FileOf(const OcfHeader& h, const OcfTraceRecord& r0, const OcfTraceRecord& r1) {
    const OcfFileBytes b = EncodeOcfFile(h, r0, r1);
    return Bytes(b.begin(), b.end());
}

// Polls once a millisecond for at most five seconds. The condition is tested before the deadline,
// so one that already holds returns true without sleeping.
bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A record as the view writes it for a trace that shows `channel`.
OcfTraceRecord Record(std::uint32_t channel, bool enabled, std::uint32_t scale = 100) {
    OcfTraceRecord r;
    r.channel = channel;
    r.enabled = enabled ? 1 : 0;
    r.scale = scale;
    r.range = 0;
    r.invert = 1;
    r.baseline = 150;
    r.filter = 2;
    // Group 5 belongs to a trace that is on and 0 to one that is off, the same pair the saved-file
    // test reads back from a real save.
    r.group = enabled ? 5 : 0;
    return r;
}

// Gives each test its own folder, a printable snapshot of the view, and helpers that work the
// controls as a user would. The helpers set a control and then emit its signal by hand, because Qt
// does not send activated() or clicked() for changes made by code.
class ConfigFileTest : public HistoryFixture {
  protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before anything goes on with a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        dir = TempDir() + "/ocf-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterized test contains a slash, as in
        // "RefusedFileLeavesTheViewUnchanged/Version11", so the path may be several folders deep.
        // mkpath creates all the levels that are missing.
        QDir().mkpath(QString::fromStdString(dir));
        // Drops whatever was reported during start-up, so that a test counts only its own
        // messages.
        messages.clear();
    }

    std::string Path(const char* name) const { return dir + "/" + name; }

    // Everything a load may change, as readable lines.
    std::vector<std::string> State() const {
        const COscilloscopeView& v = *view;
        std::vector<std::string> s;
        auto add = [&s](const std::string& name, const auto& value) {
            std::ostringstream line;
            if constexpr (std::is_enum_v<std::decay_t<decltype(value)>>) {
                // The unary plus promotes the code to int; an 8-bit code would otherwise be
                // streamed as a character and not as a number.
                line << name << "=" << +capture::ToCode(value);
            } else {
                line << name << "=" << value;
            }
            s.push_back(line.str());
        };
        auto addText = [&add](const std::string& name, const QString& text) {
            add(name, text.toStdString());
        };
        add("triggerMode", v.Model().m_triggerMode);
        add("triggerSource", v.Model().m_triggerSource);
        add("triggerSlope", v.Model().m_triggerSlope);
        add("triggerLevel", v.Model().m_triggerLevel);
        add("triggerDelayMs", v.Model().m_triggerDelayMs);
        add("singleShot", v.Model().m_singleShot);
        add("triggered", v.Model().m_triggered);
        // The radio buttons are recorded apart from the model, because the two can disagree: a
        // single-shot byte of 3 changes the model and leaves the buttons alone.
        for (int id : {IDC_RADIO_TRIGGER_OFF, IDC_RADIO_TRIGGER_AUTO, IDC_RADIO_TRIGGER_NORMAL,
                       IDC_RADIO_SOURCE_CH1, IDC_RADIO_SOURCE_CH2, IDC_RADIO_SLOPE_RISE,
                       IDC_RADIO_SLOPE_FALL, IDC_RADIO_SINGLESHOT_OFF, IDC_RADIO_SINGLESHOT_ON,
                       IDC_RADIO_TIME, IDC_RADIO_FREQ}) {
            add("radio" + std::to_string(id), v.Form().IsDlgButtonChecked(id));
        }
        addText("editTriggerLevel", v.Form().m_editTriggerLevel->text());
        addText("editTriggerDelay", v.Form().m_editTriggerDelay->text());
        addText("editChannelDelay", v.Form().m_editChannelDelay->text());
        addText("editTimeBase", v.Form().m_editTimeBase->text());
        addText("editMinFreq", v.Form().m_editMinFreq->text());
        add("channelDelayMs", v.Model().m_channelDelayMs);
        add("channelDelaySamples", v.Model().m_channelDelaySamples);
        add("mode", v.Model().m_mode);
        add("samplesPerPoint", v.Model().m_samplesPerPoint);
        add("step", v.Disp().m_step);
        add("sliderTimeBase", v.Form().m_sliderTimeBase->GetPos());
        add("traceCount", v.Disp().m_traceCount);
        for (int t = 0; t < 2; ++t) {
            // TraceState() picks out its lines by this prefix, so every line of a trace has to
            // start with it.
            const std::string p = "t" + std::to_string(t) + ".";
            add(p + "channel", v.Model().m_channel[t]);
            add(p + "comboChannel", v.Form().m_comboChannel[t]->currentIndex());
            add(p + "comboEnabled", v.Form().m_comboChannel[t]->isEnabled());
            add(p + "check", v.Form().m_checkChannel[t]->isChecked());
            add(p + "uVPerDiv", v.Model().m_uVPerDiv[t]);
            add(p + "scaleFactor", v.Model().m_scaleFactor[t]);
            add(p + "sliderScale", v.Form().m_sliderScale[t]->GetPos());
            addText(p + "editScale", v.Form().m_editScale[t]->text());
            addText(p + "labelScaleUnit", v.Form().m_labelScaleUnit[t]->text());
            add(p + "range", v.Model().m_range[t]);
            add(p + "comboRange", v.Form().m_comboRange[t]->currentIndex());
            add(p + "comboRangeCount", v.Form().m_comboRange[t]->count());
            add(p + "invert", v.Model().m_invert[t]);
            add(p + "checkInvert", v.Form().m_checkInvert[t]->isChecked());
            add(p + "rawPerDiv", v.Disp().m_rawPerDiv[t]);
            add(p + "baseline", v.Disp().m_baseline[t]);
            add(p + "sliderPosition", v.Form().m_sliderPosition[t]->GetPos());
            add(p + "filter", v.Model().m_sampling[t].filter);
            add(p + "group", v.Model().m_sampling[t].group);
            add(p + "listIndex", v.Model().m_sampling[t].listIndex);
        }
        return s;
    }

    // The lines of one trace only.
    std::vector<std::string> TraceState(int t) const {
        std::vector<std::string> out;
        const std::string p = "t" + std::to_string(t) + ".";
        for (const std::string& line : State()) {
            // rfind with position 0 can match only at the start of the line. The dot in "t0."
            // keeps out lines such as "traceCount" and "triggerMode".
            if (line.rfind(p, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    // `index` is the position in the combo box, not the channel number: entry 1 is channel 2. The
    // change is finished before returning, so the next step sees the new channel in place.
    void SelectChannel(std::uint32_t t, int index) {
        view->Form().m_comboChannel[t]->setCurrentIndex(index);
        emit view->Form().m_comboChannel[t]->activated(index);
        vq::test::FinishChannelChange(*view);
    }
    // Switching a trace changes which channel is in use, so like SelectChannel this waits for the
    // change to finish.
    void SwitchTrace(std::uint32_t t, bool on) {
        view->Form().m_checkChannel[t]->setChecked(on);
        emit view->Form().m_checkChannel[t]->clicked(on);
        vq::test::FinishChannelChange(*view);
    }
    // Finds the entry by its item data, since a range need not equal its position in the list. The
    // assertion returns from this helper only; the calling test goes on with the old range.
    void SelectRange(std::uint32_t t, std::uint32_t range) {
        QComboBox* combo = view->Form().m_comboRange[t];
        const int index = combo->findData(range);
        ASSERT_GE(index, 0) << "range " << range;
        combo->setCurrentIndex(index);
        emit view->Form().m_comboRange[t]->activated(view->Form().m_comboRange[t]->currentIndex());
    }
    // Moves the slider and then reports the end of the drag. SetPosition and SetTimeBase follow
    // the same two steps.
    void SetScale(std::uint32_t t, int pos) {
        view->Form().m_sliderScale[t]->SetPos(pos);
        emit view->Form().m_sliderScale[t]->Scroll(CSliderCtrl::kEndTrack, pos);
    }
    void SetInvert(std::uint32_t t, bool on) {
        view->Form().m_checkInvert[t]->setChecked(on);
        emit view->Form().m_checkInvert[t]->clicked();
    }
    void SetPosition(std::uint32_t t, int pos) {
        view->Form().m_sliderPosition[t]->SetPos(pos);
        emit view->Form().m_sliderPosition[t]->Scroll(CSliderCtrl::kEndTrack, pos);
    }
    void SetTimeBase(int ms) {
        view->Form().m_sliderTimeBase->SetPos(ms);
        emit view->Form().m_sliderTimeBase->Scroll(CSliderCtrl::kEndTrack, ms);
    }
    // The typed text is taken over when the field loses the focus, so the signal has to follow
    // setText.
    void SetChannelDelay(const char* text) {
        view->Form().m_editChannelDelay->setText(text);
        emit view->Form().m_editChannelDelay->KillFocus();
    }

    // The size is asserted first because the lines after it read messages[0]. The list is emptied
    // at the end, so a later check in the same test starts from nothing.
    void ExpectOneMessage(const std::string& text) {
        ASSERT_EQ(messages.size(), 1u) << (messages.empty() ? "" : messages[0].text);
        EXPECT_EQ(messages[0].text, text);
        EXPECT_EQ(messages[0].caption, "Oscilloscope");
        EXPECT_EQ(messages[0].icon, platform::MessageIcon::Warning);
        messages.clear();
    }

    std::string dir;
};

TEST_F(ConfigFileTest, SavedFileHas101BytesInTheFileLayout) {
    const std::string path = Path("time.ocf");
    view->SaveConfiguration(path);
    const Bytes bytes = ReadBytes(path);
    // A header of 43 bytes and two trace records of 29 bytes each: 43 + 2 * 29 = 101.
    ASSERT_EQ(bytes.size(), 101u);
    const Bytes head(bytes.begin(), bytes.begin() + 10);
    EXPECT_EQ(head, (Bytes{0x43, 0x4F, 0x43, 0x46, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(messages.empty());

    // The records: trace 0 on with the first channel, trace 1 off but with its combo's channel.
    const OcfContents c = ParseOcf(bytes);
    ASSERT_EQ(c.traceCount, 2u);
    EXPECT_EQ(c.header.timeBase,
              static_cast<std::uint32_t>(view->Form().m_sliderTimeBase->GetPos()));
    EXPECT_EQ(c.traces[0].channel, 1u);
    EXPECT_EQ(c.traces[0].enabled, 1);
    EXPECT_EQ(c.traces[0].filter, 2u);
    EXPECT_EQ(c.traces[0].group, 5u);
    EXPECT_EQ(c.traces[1].channel, 2u);
    EXPECT_EQ(c.traces[1].enabled, 0);
    EXPECT_EQ(c.traces[1].group, 0u);

    // Only the mode changes before the second save to the same path, so the length has to stay at
    // 101 and byte 6 has to turn from 0 to 1.
    view->Model().SetMode(capture::Mode::Frequency);
    view->SaveConfiguration(path);
    const Bytes freq = ReadBytes(path);
    ASSERT_EQ(freq.size(), 101u);
    EXPECT_EQ(freq[6], 0x01);
}

// A round trip: build one state, save it, change nearly everything, load, and compare the whole
// snapshot with the first one.
TEST_F(ConfigFileTest, LoadRestoresWhatWasSaved) {
    // A state far from the start-up one.
    view->Model().ApplyTriggerSettings(2, 1, 1, -120, -7, 1);
    SetChannelDelay("3");
    SetTimeBase(50);
    view->Form().m_editMinFreq->setText("25");
    emit view->Form().m_editMinFreq->KillFocus();
    SelectChannel(0, 1);
    SetInvert(0, true);
    SelectRange(0, 2);
    SetScale(0, 4);
    SetPosition(0, 120);
    view->Model().m_sampling[0].filter = 7;  // as a channel report would set it
    view->Model().SelectChannelEntry(1, 2);
    SwitchTrace(1, true);
    SelectRange(1, 1);
    SetScale(1, 250);
    SetPosition(1, 300);
    // Taken after the last change and just before the save, so it describes exactly what the file
    // should bring back.
    const std::vector<std::string> saved = State();
    const std::string path = Path("all.ocf");
    view->SaveConfiguration(path);

    // Everything different.
    view->Model().ApplyTriggerSettings(0, 0, 0, 50, 0, 0);
    SetChannelDelay("-9");
    SetTimeBase(200);
    view->Form().m_editMinFreq->setText("0");
    emit view->Form().m_editMinFreq->KillFocus();
    SelectChannel(0, 3);
    SetInvert(0, false);
    SelectRange(0, 0);
    SetScale(0, 1000);
    SetPosition(0, 10);
    SwitchTrace(1, false);
    // Without a real difference here, the comparison after the load would pass even if the load
    // did nothing.
    ASSERT_NE(State(), saved);

    // State() does not cover the histories. They are filled here so that the checks below can tell
    // that a successful load empties them.
    view->Model().m_history[0].assign(100, 1);
    view->Model().m_history[1].assign(100, 0);
    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(State(), saved);
    EXPECT_TRUE(view->Model().m_history[0].empty());
    EXPECT_TRUE(view->Model().m_history[1].empty());
    // The restored filter went to the acquisition system, in group 5.
    EXPECT_TRUE(WaitFor([this] {
        // Channel 2 is combo entry 1, chosen for trace 0 above. Its filter was set to 7 before the
        // save, and the publisher may take it over only some time after the load, hence the
        // polling.
        std::uint32_t filter = 0, group = 0;
        pub.ChannelSampling(2, &filter, &group);
        return filter == 7 && group == 5;
    }));
}

// One file that must be refused and the message it must give. The bytes come from a function, so
// they are built when the test runs; an empty function means that no file is written.
struct RefusalCase {
    const char* name;
    std::function<Bytes()> file;  // nothing: the file does not exist
    const char* message;          // "%s": the path
};

class ConfigRefusalTest : public ConfigFileTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

// A refusal has to come before anything is applied: the snapshot stays equal, the history keeps
// its samples, and exactly one message appears.
TEST_P(ConfigRefusalTest, RefusedFileLeavesTheViewUnchanged) {
    const RefusalCase& c = GetParam();
    const std::string path = Path("refused.ocf");
    if (c.file) {
        WriteBytes(path, c.file());
    }
    // A successful load empties the histories, so ten samples still present afterwards show that
    // this one stopped early.
    view->Model().m_history[0].assign(10, 1);
    view->Model().m_history[1].assign(10, 0);
    const std::vector<std::string> before = State();
    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    std::string expected = c.message;
    // Only the messages about opening a file contain the path; the others have no placeholder and
    // are compared as they stand.
    if (const auto at = expected.find("%s"); at != std::string::npos) {
        expected.replace(at, 2, path);
    }
    ExpectOneMessage(expected);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(view->Model().m_history[0].size(), 10u);
}

// The trigger level of 999, the mode and channels 3 and 4 are there to be noticed: if a refused
// file were applied even in part, they would appear in State().
Bytes WithVersion(std::uint8_t major, std::uint8_t minor) {
    OcfHeader h;
    h.versionMajor = major;
    h.versionMinor = minor;
    h.triggerLevel = 999;
    h.mode = 1;
    return FileOf(h, Record(3, true), Record(4, true));
}

// Version 1.1 is refused as well as 2.0, so a different minor number alone is enough. The damaged
// files start from version 1.0, so that the damage itself is the reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRefusalTest,
    ::testing::Values(RefusalCase{"Version11", [] { return WithVersion(1, 1); },
                                  "Incorrect version of the file."},
                      RefusalCase{"Version20", [] { return WithVersion(2, 0); },
                                  "Incorrect version of the file."},
                      RefusalCase{"WrongMagic",
                                  [] {
                                      Bytes b = WithVersion(1, 0);
                                      b[3] = 'X';
                                      return b;
                                  },
                                  "This does not appear to be a valid file type."},
                      RefusalCase{"ShorterThanAHeader",
                                  [] {
                                      // One byte less than the 43 of a whole header.
                                      Bytes b = WithVersion(1, 0);
                                      b.resize(42);
                                      return b;
                                  },
                                  "This does not appear to be a valid file type."},
                      RefusalCase{"Empty", [] { return Bytes{}; },
                                  "This does not appear to be a valid file type."},
                      RefusalCase{"Missing", nullptr, "Unable to open\n%s\n\nLoading aborted."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A file may end after the header. The header is then applied without a message, and a record that
// is not complete is ignored as a whole, not read up to where it breaks off.
TEST_F(ConfigFileTest, HeaderOnlyFileAppliesTheHeaderAndKeepsBothTraces) {
    OcfHeader h;
    h.triggerMode = 1;
    h.triggerSource = 1;
    h.triggerSlope = 1;
    h.triggerLevel = 77;
    h.triggerDelayMs = 5;
    h.singleShot = 1;
    h.channelDelayMs = -5;
    h.timeBase = 20;
    h.minFreq = 40;
    // Channels 3 and 4 and a scale of 9 would show in the trace snapshots if either record were
    // used.
    Bytes file = FileOf(h, Record(3, true, 9), Record(4, true, 9));
    file.resize(43 + 28);  // trace 0's record one byte short
    const std::string path = Path("header.ocf");
    WriteBytes(path, file);
    const std::vector<std::string> t0 = TraceState(0);
    const std::vector<std::string> t1 = TraceState(1);

    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(view->Model().m_triggerMode, capture::TriggerMode::Auto);
    EXPECT_TRUE(view->Form().IsDlgButtonChecked(IDC_RADIO_TRIGGER_AUTO));
    EXPECT_EQ(view->Model().m_triggerSource, capture::TriggerSource::Ch2);
    EXPECT_TRUE(view->Form().IsDlgButtonChecked(IDC_RADIO_SOURCE_CH2));
    EXPECT_EQ(view->Model().m_triggerSlope, capture::Slope::Fall);
    EXPECT_TRUE(view->Form().IsDlgButtonChecked(IDC_RADIO_SLOPE_FALL));
    EXPECT_EQ(view->Model().m_singleShot, capture::SingleShot::On);
    EXPECT_TRUE(view->Form().IsDlgButtonChecked(IDC_RADIO_SINGLESHOT_ON));
    EXPECT_EQ(view->Model().m_triggerLevel, 77);
    EXPECT_EQ(view->Form().m_editTriggerLevel->text(), "77");
    EXPECT_EQ(view->Model().m_triggerDelayMs, 5);
    EXPECT_EQ(view->Form().m_editTriggerDelay->text(), "5");
    EXPECT_EQ(view->Model().m_channelDelayMs, -5);
    // 5 ms at 30 samples per millisecond. The sample count is unsigned and holds only the size of
    // the delay; the sign stays in m_channelDelayMs.
    EXPECT_EQ(view->Model().m_channelDelaySamples, 150u);
    EXPECT_EQ(view->Form().m_editChannelDelay->text(), "-5");
    EXPECT_EQ(view->Model().m_mode, capture::Mode::Time);
    EXPECT_EQ(view->Form().m_editTimeBase->text(), "20");
    EXPECT_EQ(view->Form().m_sliderTimeBase->GetPos(), 20);
    EXPECT_EQ(view->Form().m_editMinFreq->text(), "40");
    const std::uint32_t width = view->Disp().m_width;
    ASSERT_GT(width, 0u);
    // 20 ms per division * 30 samples per ms * 10 divisions is a sweep of 6000 samples, divided
    // over the width. A width of 600 would give 10 samples per point; a width above 6000 would
    // give 0, which is raised to 1.
    EXPECT_EQ(view->Model().m_samplesPerPoint, std::max(1u, 20u * 30u * 10u / width));
    EXPECT_EQ(TraceState(0), t0);
    EXPECT_EQ(TraceState(1), t1);
}

TEST_F(ConfigFileTest, EnabledFlagsSwitchTracesOnAndOff) {
    // The file below reverses both switches, so the test means something only if trace 0 starts on
    // and trace 1 starts off.
    ASSERT_TRUE(view->Form().m_checkChannel[0]->isChecked());
    ASSERT_FALSE(view->Form().m_checkChannel[1]->isChecked());
    ASSERT_EQ(view->Disp().m_traceCount, 1u);
    OcfTraceRecord r1 = Record(3, true);
    // Differs from the 2 that Record() sets, so the value found later can only come from this
    // record.
    r1.filter = 4;
    const std::string path = Path("flags.ocf");
    // Trace 0 goes off but keeps channel 2 in its combo box; trace 1 comes on with channel 3.
    WriteBytes(path, FileOf(OcfHeader{}, Record(2, false), r1));

    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    EXPECT_FALSE(view->Form().m_checkChannel[0]->isChecked());
    EXPECT_FALSE(view->Form().m_comboChannel[0]->isEnabled());
    EXPECT_EQ(view->Form().m_comboChannel[0]->currentIndex(), 1);  // channel 2, still shown
    // Channel 0 in the model means that the trace is off, although its combo box still shows
    // channel 2 for the next time it is switched on.
    EXPECT_EQ(view->Model().m_channel[0], 0u);
    EXPECT_TRUE(view->Form().m_checkChannel[1]->isChecked());
    EXPECT_TRUE(view->Form().m_comboChannel[1]->isEnabled());
    EXPECT_EQ(view->Form().m_comboChannel[1]->currentIndex(), 2);
    EXPECT_EQ(view->Model().m_channel[1], 3u);
    EXPECT_EQ(view->Disp().m_traceCount, 1u);  // one off, one on
    EXPECT_EQ(view->Model().m_sampling[1].filter, 4u);
    // Channel 1 got its former sampling back; channel 3 sits in group 5 with the file's filter.
    EXPECT_TRUE(WaitFor([this] {
        // The starting values cannot meet the condition below, so it becomes true only through
        // what ChannelSampling() writes.
        std::uint32_t f1 = 9, g1 = 9, f3 = 0, g3 = 0;
        pub.ChannelSampling(1, &f1, &g1);
        pub.ChannelSampling(3, &f3, &g3);
        return f1 == 0 && g1 == 0 && f3 == 4 && g3 == 5;
    }));
}

TEST_F(ConfigFileTest, ChannelMissingFromTheComboIsStillPutOnTheTrace) {
    PublishedChannel hidden;
    hidden.number = 9;
    hidden.label = "hidden";
    hidden.caps = 0;  // no usable scaling: never offered in the combo boxes
    pub.AddChannel(hidden);
    const int before = view->Form().m_comboChannel[0]->currentIndex();
    const std::string path = Path("hidden.ocf");
    WriteBytes(path, FileOf(OcfHeader{}, Record(9, true), Record(2, false)));

    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    // Channel 9 has no entry to select, so the combo box stays where it was while the model takes
    // the channel from the file.
    EXPECT_EQ(view->Form().m_comboChannel[0]->currentIndex(), before);
    EXPECT_EQ(view->Model().m_channel[0], 9u);
    EXPECT_EQ(view->Model().m_sampling[0].group, 5u);
}

TEST_F(ConfigFileTest, OutOfRangeHeaderFieldsLoadAsTheDefaults) {
    // Starts from the opposite of every expected value, in the model and on the mode buttons. The
    // defaults seen at the end must therefore come from the load and not be left over.
    view->Model().SetMode(capture::Mode::Frequency);
    view->Form().CheckRadioButton(IDC_RADIO_TIME, IDC_RADIO_FREQ, IDC_RADIO_FREQ);
    view->Model().ApplyTriggerSettings(1, 1, 1, 50, 0, 0);
    OcfHeader h;
    // Each of these four codes is beyond its range. The time base is an ordinary one, so nothing
    // else in the header is unusual.
    h.mode = 7;
    h.triggerMode = 5;
    h.triggerSource = 4;
    h.triggerSlope = 9;
    h.timeBase = 10;
    const std::string path = Path("range.ocf");
    WriteBytes(path, FileOf(h, Record(1, true), Record(2, false)));

    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    EXPECT_EQ(view->Model().m_mode, capture::Mode::Time);
    EXPECT_TRUE(view->Form().IsDlgButtonChecked(IDC_RADIO_TIME));
    EXPECT_FALSE(view->Form().IsDlgButtonChecked(IDC_RADIO_FREQ));
    EXPECT_EQ(view->Model().m_triggerMode, capture::TriggerMode::Off);
    EXPECT_TRUE(view->Form().IsDlgButtonChecked(IDC_RADIO_TRIGGER_OFF));
    EXPECT_FALSE(view->Form().IsDlgButtonChecked(IDC_RADIO_TRIGGER_AUTO));
    EXPECT_EQ(view->Model().m_triggerSource, capture::TriggerSource::Ch1);
    EXPECT_TRUE(view->Form().IsDlgButtonChecked(IDC_RADIO_SOURCE_CH1));
    EXPECT_FALSE(view->Form().IsDlgButtonChecked(IDC_RADIO_SOURCE_CH2));
    EXPECT_EQ(view->Model().m_triggerSlope, capture::Slope::Rise);
    EXPECT_TRUE(view->Form().IsDlgButtonChecked(IDC_RADIO_SLOPE_RISE));
    EXPECT_FALSE(view->Form().IsDlgButtonChecked(IDC_RADIO_SLOPE_FALL));
}

// A single-shot byte other than 0 and 1 switches single shot on and leaves both radios alone.
TEST_F(ConfigFileTest, SingleShotByteThreeIsOnWithoutTouchingTheRadios) {
    // Run from both settings: with only one, a button left alone could not be told from a button
    // that the load had set to the same position.
    for (const std::uint8_t start : {0, 1}) {
        view->Model().ApplyTriggerSettings(0, 0, 0, 50, 0, start);
        OcfHeader h;
        h.singleShot = 3;
        h.timeBase = 10;
        const std::string path = Path("single.ocf");
        WriteBytes(path, FileOf(h, Record(1, true), Record(2, false)));
        view->LoadConfiguration(path);
        vq::test::FinishChannelChange(*view);
        EXPECT_EQ(view->Model().m_singleShot, capture::SingleShot::On);
        EXPECT_EQ(view->Form().IsDlgButtonChecked(IDC_RADIO_SINGLESHOT_OFF), start == 0);
        EXPECT_EQ(view->Form().IsDlgButtonChecked(IDC_RADIO_SINGLESHOT_ON), start == 1);
    }
}

TEST_F(ConfigFileTest, FrequencyModeScaleShowsMagnitudePerDivision) {
    OcfHeader h;
    h.mode = 1;
    h.timeBase = 12000;
    const std::string path = Path("freq.ocf");
    WriteBytes(path, FileOf(h, Record(1, true, 4), Record(2, false, 7)));
    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    EXPECT_EQ(view->Model().m_mode, capture::Mode::Frequency);
    EXPECT_TRUE(view->Form().IsDlgButtonChecked(IDC_RADIO_FREQ));
    // In frequency mode the text shows the scale times 10000: 4 becomes 40000 and 7 becomes 70000.
    // The slider keeps the plain 4, and trace 1 is updated although it is off.
    EXPECT_EQ(view->Form().m_editScale[0]->text(), "40000");
    EXPECT_EQ(view->Form().m_sliderScale[0]->GetPos(), 4);
    EXPECT_EQ(view->Form().m_editScale[1]->text(), "70000");
    EXPECT_EQ(view->Form().m_sliderTimeBase->GetPos(), 12000);
    EXPECT_EQ(view->Form().m_editTimeBase->text(), "12000");
}

// Values the controls never produce: a time base of 0 and a scale of 0 are read as 1.
TEST_F(ConfigFileTest, ZeroTimeBaseAndScaleAreReadAsOne) {
    OcfHeader h;
    h.timeBase = 0;
    const std::string path = Path("zero.ocf");
    WriteBytes(path, FileOf(h, Record(1, true, 0), Record(2, false, 0)));
    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    EXPECT_EQ(view->Form().m_editTimeBase->text(), "1");
    // A time base of 1 gives a sweep of 300 samples. On a wider display the division by the width
    // gives 0, which has to be held at 1.
    EXPECT_GE(view->Model().m_samplesPerPoint, 1u);
    EXPECT_GE(view->Disp().m_step, 1u);
    EXPECT_EQ(view->Model().m_uVPerDiv[0], 1);
    EXPECT_EQ(view->Form().m_editScale[0]->text(), "1");
    EXPECT_NE(view->Disp().m_rawPerDiv[0], 0);
}

// A time base loaded from a file and the same one typed give one decimation, also where
// ms x 30 x 10 leaves 32 bits (14316558 ms/DIV wrapped to 104 samples per sweep).
TEST_F(ConfigFileTest, LoadedAndTypedTimeBasesDecimateAlikeAcrossTheWrap) {
    struct Case {
        std::uint32_t ms;
        std::uint32_t samplesPerPoint;  // at the fixture's width, filled in below when 0
        std::uint32_t step;
    };
    const std::uint32_t width = view->Disp().m_width;
    // The table below is worked out with 300 samples per ms of time base, 30 per millisecond times
    // 10 divisions, so it holds only for this number of divisions.
    ASSERT_EQ(view->Disp().m_hDivs, 10u);
    ASSERT_GT(width, 0u);
    const std::uint32_t widest = INT32_MAX / width;  // the largest sweep that fits
    // Up to 300 samples the sweep may be narrower than the display: each point then takes one
    // sample and the step widens to width / 300. At the other end 7158278 * 300 = 2147483400 still
    // fits in 31 bits, while 7158279 * 300 = 2147483700 does not, so from there on the result
    // stays at `widest`.
    const Case cases[] = {
        {1, std::max(1u, 300u / width), std::max(1u, width / 300u)},
        {200, 60000u / width, 1},
        {7158278, 2147483400u / width, 1},  // the last value whose sweep fits
        {7158279, widest, 1},
        {14316557, widest, 1},
        {14316558, widest, 1},  // 4294967400: wraps to 104
        {14316559, widest, 1},
        {28633116, widest, 1},  // wraps to 0 and would divide by it
        {UINT32_MAX, widest, 1},
    };
    for (const Case& c : cases) {
        OcfHeader h;
        h.timeBase = c.ms;
        const std::string path = Path("timebase.ocf");
        WriteBytes(path, FileOf(h, Record(1, true, 9), Record(2, false, 9)));
        view->LoadConfiguration(path);
        vq::test::FinishChannelChange(*view);
        const std::uint32_t loadedSpp = view->Model().m_samplesPerPoint;
        const std::uint32_t loadedStep = view->Disp().m_step;
        EXPECT_EQ(loadedSpp, std::min(c.samplesPerPoint, widest)) << c.ms;
        EXPECT_EQ(loadedStep, c.step) << c.ms;

        // The results of the load are kept first; then the same number goes in through the edit
        // field, so both ways in are compared for each row.
        view->Form().m_editTimeBase->setText(QString::number(c.ms));
        emit view->Form().m_editTimeBase->KillFocus();
        EXPECT_EQ(view->Model().m_samplesPerPoint, loadedSpp) << c.ms;
        EXPECT_EQ(view->Disp().m_step, loadedStep) << c.ms;
    }
}

// Channels that do not exist (or "no selection") on a trace that is on: loading ends.
TEST_F(ConfigFileTest, RecordWithAChannelThatDoesNotExistDoesNotHang) {
    const std::string path = Path("ghost.ocf");
    WriteBytes(path, FileOf(OcfHeader{}, Record(150, true), Record(0xFFFFFFFF, true)));
    const auto start = std::chrono::steady_clock::now();
    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    // The limit is wide because each channel that does not exist costs a bounded wait for a
    // confirmation that never comes. It is checked only once both calls have returned.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(ConfigFileTest, SaveIntoAMissingFolderIsReported) {
    const std::string path = dir + "/no-such-folder/x.ocf";
    view->SaveConfiguration(path);
    ExpectOneMessage("Unable to open\n" + path + "\n\nSaving aborted.");
    // Saving must not create the missing folder or leave a file behind.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

// A save that fails while writing leaves the file that was there as it was.
TEST_F(ConfigFileTest, FailedWriteKeepsTheExistingFile) {
    const std::string path = Path("keep.ocf");
    view->SaveConfiguration(path);
    const Bytes original = ReadBytes(path);
    ASSERT_EQ(original.size(), 101u);
    // Makes the next complete save differ from the first, so the last check can tell a replaced
    // file from the old one.
    view->Model().ApplyTriggerSettings(1, 1, 1, 321, 0, 0);

    // Files may grow to 16 bytes only (root ignores folder permissions, not this limit).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and that is the case to be tested.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    view->SaveConfiguration(path);
    // The limit holds for the whole process, so it is lifted before the checks and before anything
    // else writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousSignal);

    ExpectOneMessage("Unable to write\n" + path + "\n\nSaving aborted.");
    EXPECT_EQ(ReadBytes(path), original);
    // The folder lists only keep.ocf, so the failed save left no second file beside it.
    EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files).size(), 1);

    view->SaveConfiguration(path);  // now it fits
    EXPECT_TRUE(messages.empty());
    const Bytes replaced = ReadBytes(path);
    ASSERT_EQ(replaced.size(), 101u);
    EXPECT_NE(replaced, original);
}

TEST_F(ConfigFileTest, CommandsAskForAFileAndUseIt) {
    std::vector<platform::FileDialogRequest> requests;
    std::string answer;
    // The handler reads `answer` by reference, so a later assignment decides what the next dialog
    // returns. An empty answer means that the user cancelled.
    auto previous = platform::SetFileDialogHandler([&](const platform::FileDialogRequest& r) {
        requests.push_back(r);
        return answer;
    });
    const std::string path = Path("dialog.ocf");

    view->OnFileSave();  // cancelled
    answer = path;
    // The value saved is 4321; it is then set to 1 so that only the load can bring 4321 back.
    view->Model().m_triggerLevel = 4321;
    view->OnFileSave();
    ASSERT_EQ(ReadBytes(path).size(), 101u);
    view->Model().m_triggerLevel = 1;
    view->OnFileOpen();
    // The handler refers to local variables of this test, so the former one has to be back in
    // place before they go away.
    platform::SetFileDialogHandler(previous);

    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The cancelled save also asked for a file, so the requests are save, save, open.
        EXPECT_EQ(requests[i].save, i < 2);
        EXPECT_EQ(requests[i].filter, "Oscilloscope Configuration File (*.ocf)");
        EXPECT_EQ(requests[i].defaultSuffix, "ocf");
        // The owner arrives as a void pointer, which compares plain addresses. The view is
        // converted to QWidget first because its QWidget part need not start at the same address
        // as the view itself.
        EXPECT_EQ(requests[i].owner, static_cast<void*>(static_cast<QWidget*>(view)));
    }
    EXPECT_EQ(view->Model().m_triggerLevel, 4321);
    EXPECT_TRUE(messages.empty());
}

// Truncated and random files: loading ends every time and leaves a usable view. Channels of
// traces that are switched on are kept to existing ones (a missing one is covered above; each
// would only add the bounded wait for its confirmation).
TEST_F(ConfigFileTest, RandomFilesNeverCrashOrHang) {
    // With a fixed seed each run produces the same files, so a failure can be repeated from the
    // round number that the assertions print.
    std::mt19937 rng(2024);
    const std::string path = Path("random.ocf");
    view->SaveConfiguration(path);
    const Bytes valid = ReadBytes(path);
    for (int round = 0; round < 150; ++round) {
        Bytes bytes;
        if (round % 3 == 0) {
            // Every third round takes a valid file cut at a random length from 0 to 101 bytes; the
            // + 1 lets the whole file occur too. The other rounds use up to 139 random bytes.
            bytes.assign(valid.begin(), valid.begin() + rng() % (valid.size() + 1));
        } else {
            bytes.resize(rng() % 140);
            for (auto& b : bytes) {
                b = static_cast<std::uint8_t>(rng());
            }
            // Three out of four random files get a valid beginning. Without it nearly all would be
            // refused at once and the code that reads the fields would hardly run.
            if (bytes.size() >= 6 && rng() % 4 != 0) {
                std::copy(valid.begin(), valid.begin() + 6, bytes.begin());
            }
            for (std::size_t t = 0; t < 2; ++t) {
                // Record 0 starts at byte 43 and record 1 at byte 72. Each begins with four
                // channel bytes, lowest first, followed by the enabled flag, so at + 5 bytes are
                // needed before the flag can be read.
                const std::size_t at = 43 + 29 * t;
                if (bytes.size() >= at + 5 && bytes[at + 4] != 0) {
                    const std::uint32_t channel = 1 + rng() % 4;
                    for (int i = 0; i < 4; ++i) {
                        bytes[at + i] = static_cast<std::uint8_t>(channel >> (8 * i));
                    }
                }
            }
        }
        WriteBytes(path, bytes);
        view->LoadConfiguration(path);
        vq::test::FinishChannelChange(*view);
        // Many of these files are rightly refused, so the messages are dropped and only the state
        // of the view is judged.
        messages.clear();
        // Whatever the file held, these four values must not become 0, whether the load was
        // refused, partial or complete.
        ASSERT_GE(view->Model().m_samplesPerPoint, 1u) << round;
        ASSERT_GE(view->Disp().m_step, 1u) << round;
        ASSERT_NE(view->Model().m_uVPerDiv[0], 0) << round;
        ASSERT_NE(view->Model().m_uVPerDiv[1], 0) << round;
    }
    // Still a working view: a valid file loads and a save writes a whole file.
    WriteBytes(path, valid);
    view->LoadConfiguration(path);
    vq::test::FinishChannelChange(*view);
    view->SaveConfiguration(path);
    EXPECT_EQ(ReadBytes(path).size(), 101u);
}

}  // namespace
