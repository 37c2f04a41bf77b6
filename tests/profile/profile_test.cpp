/*
 * Checks how CProfile and the section functions turn settings into file text and back, working on
 * real files in the user's settings location. The fixture deletes the profile and its kept copy
 * before each test, so no test sees another's settings. Tests plant bytes with WriteFile or save
 * through a CProfile, then compare the raw file with the values loaded from it. Writers sit in
 * inner scopes because the file is complete only once the CProfile has synced or been destroyed.
 * The shared profile is tested apart, without the fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <string>

#include "profile/profile.h"
#include "profile/sections.h"

using namespace vq::profile;

namespace {

// Asks a temporary CProfile for the path, so the tests look at the very file the code uses.
QString ProfileFile() {
    return CProfile(ProfileName::Oscilloscope).FileName();
}

// A file that cannot be opened gives the same empty result as an empty one, so tests that care
// about existence ask QFile::exists.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder is made first because QFile does not create missing folders. A failed ASSERT returns
// from this helper only; the calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file = ProfileFile();
        QFile::remove(file);
        QFile::remove(CorruptCopyName(file));
    }
    QString file;
};

TEST_F(ProfileTest, AnUnreadableFileIsKeptAndReportedBeforeAnythingRewritesIt) {
    // A section header without its bracket: the settings reader gives up on the file.
    const QByteArray corrupt("[Window\nShow=1\n\x01\x02 not a setting\n");
    WriteFile(file, corrupt);
    // Capture starts before the first CProfile exists and ends after the second is gone, so it
    // covers whatever either of them reports.
    testing::internal::CaptureStderr();
    {
        CProfile profile(ProfileName::Oscilloscope);
        profile.Set(kPlotLabels, true);
        profile.Sync();
    }
    {
        const CProfile again(ProfileName::Oscilloscope);  // the same bytes are kept once
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(CorruptCopyName(file)), corrupt) << "the copy is the file as it was";
    EXPECT_NE(err.find(file.toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find(CorruptCopyName(file).toStdString()), std::string::npos) << err;
    // The first and last match share a position when the phrase occurs once; a second report would
    // move the last one further on.
    EXPECT_EQ(err.find("could not be read"), err.rfind("could not be read")) << "said once";
    EXPECT_NE(ReadFile(file), corrupt) << "the write went ahead, into a readable file";
    EXPECT_TRUE(CProfile(ProfileName::Oscilloscope).Get(kPlotLabels));
}

TEST_F(ProfileTest, AReadableFileIsNeitherCopiedNorReported) {
    const QByteArray fine("[Display]\nLabels=true\n");
    WriteFile(file, fine);
    testing::internal::CaptureStderr();
    {
        CProfile profile(ProfileName::Oscilloscope);
        EXPECT_TRUE(profile.Get(kPlotLabels));
        EXPECT_EQ(profile.Get(kColorTheme), 0) << "missing: the key's default";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(QFile::exists(CorruptCopyName(file)));
    EXPECT_EQ(ReadFile(file), fine) << "reading writes nothing";
}

// The sections write the keys they always wrote, with the same text, in the same file.
TEST_F(ProfileTest, SectionsWriteTheirKeysAsBefore) {
    {
        CProfile profile(ProfileName::Oscilloscope);
        // The order is show, left, top, right, bottom: edges rather than a size, so this window is
        // 800 wide and 600 high.
        SaveWindowPlacement(profile, {1, 10, 20, 810, 620});
        NeuralSettings n;
        // Index 0 is written as FilterCh1 and index 1 as FilterCh2. The level and falling pairs
        // below are numbered from 1 in the same way.
        n.filter = {1, 3};
        n.mainsHz = 60;
        n.acquisition = 2;
        n.sweeps = 64;
        n.exponential = true;
        n.persistenceSweeps = 256;
        n.spikeTrigger = true;
        n.spikeFactor = -4.5;
        n.spikeOverlay = false;
        SaveNeuralSettings(profile, n);
        MeasureSettings m;
        m.cursors = true;
        m.cursorTrace = 1;
        m.level = {12.5, -3.0};
        m.falling = {false, true};
        SaveMeasureSettings(profile, m);
        profile.Set(kExportHistorySeconds, 30);
    }
    // QSettings writes sections and keys in alphabetical order, so Export comes first although it
    // was set last. Measurements appears although the test never assigned it: the section saves
    // its default too.
    EXPECT_EQ(ReadFile(file).toStdString(),
              "[Export]\nHistorySeconds=30\n\n"
              "[Measure]\nCursorTrace=1\nCursors=true\nFalling1=false\nFalling2=true\n"
              "Level1=12.5\nLevel2=-3\nMeasurements=false\n\n"
              "[Neural]\nAcquisition=2\nAverageExponential=true\nAverageSweeps=64\n"
              "FilterCh1=1\nFilterCh2=3\nMainsHz=60\nPersistenceSweeps=256\nSpikeFactor=-4.5\n"
              "SpikeOverlay=false\nSpikeTrigger=true\n\n"
              "[Window]\nBottom=620\nLeft=10\nRight=810\nShow=1\nTop=20\n");

    CProfile profile(ProfileName::Oscilloscope);
    const WindowPlacement w = LoadWindowPlacement(profile);
    EXPECT_EQ(w.show, 1);
    EXPECT_EQ(w.left, 10);
    EXPECT_EQ(w.top, 20);
    EXPECT_EQ(w.right, 810);
    EXPECT_EQ(w.bottom, 620);
    // The empty braces pass default-built settings as the fallback, which is where filterOrder
    // gets its 2.
    const NeuralSettings n = LoadNeuralSettings(profile, {});
    EXPECT_EQ(n.filter[1], 3);
    EXPECT_EQ(n.filterOrder, 2) << "never written: the default";
    EXPECT_DOUBLE_EQ(n.spikeFactor, -4.5);
    EXPECT_EQ(n.persistenceSweeps, 256u);
    const MeasureSettings m = LoadMeasureSettings(profile);
    EXPECT_TRUE(m.falling[1]);
    EXPECT_DOUBLE_EQ(m.level[0], 12.5);
}

TEST_F(ProfileTest, NothingSavedGivesNoPlacementAndTheCallersDefaults) {
    CProfile profile(ProfileName::Oscilloscope);
    // A show of -1 tells the caller that no placement was saved.
    EXPECT_EQ(LoadWindowPlacement(profile).show, -1);
    NeuralSettings defaults;
    defaults.sweeps = 128;
    defaults.spikeFactor = -5.0;
    const NeuralSettings n = LoadNeuralSettings(profile, defaults);
    EXPECT_EQ(n.sweeps, 128u);
    EXPECT_DOUBLE_EQ(n.spikeFactor, -5.0);
    EXPECT_FALSE(QFile::exists(file)) << "loading creates no file";
}

TEST(GlobalProfileTest, TextsOfTheSharedProfile) {
    {
        QSettings shared(QSettings::NativeFormat, QSettings::UserScope, "Veltrane",
                         "GlobalSettings");
        shared.setValue("CartType", "A, B");  // comes back as a list
        shared.setValue("Head/Kind", "probe");
    }
    EXPECT_EQ(GlobalProfileString("", "CartType", "x"), "A, B");
    EXPECT_EQ(GlobalProfileString("Head", "Kind", "x"), "probe");
    // A missing key gives back the third argument.
    EXPECT_EQ(GlobalProfileString("Head", "Missing", "x"), "x");
}

}  // namespace
