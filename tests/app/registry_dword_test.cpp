// Reading "MultiWnd" and other 32-bit values from the settings store.
#include <gtest/gtest.h>

#include <QSettings>

#include "app/registry_dword.h"

namespace {

// Writes values through QSettings and reads them back through RegistryDword, which takes a
// backslash path, a default and a flag that forces a fresh read. The last part of the path is the
// value name, and the same value is "Window/MultiWnd" for QSettings. The tests share this one
// entry in the user's settings, so a write is synced before the reader looks and the entry is
// removed afterwards.
constexpr const char* kPath = "Software\\Veltrane\\Oscilloscope\\Window\\MultiWnd";

QSettings Profile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrane", "Oscilloscope");
}

struct ValueCase {
    const char* name;
    QVariant stored;  // invalid: no value
    std::uint32_t expected;
    // Tells a stored 1 from a missing value, since the default passed in is 1 as well.
    bool read;
};

class RegistryDwordValueTest : public ::testing::TestWithParam<ValueCase> {
  protected:
    void TearDown() override {
        QSettings s = Profile();
        s.remove("Window/MultiWnd");
        s.sync();
    }
};

TEST_P(RegistryDwordValueTest, ReadsTheStoredValue) {
    const ValueCase& c = GetParam();
    {
        QSettings s = Profile();
        // The missing case depends on this: it stores nothing, so an older value would be read
        // instead.
        s.remove("Window/MultiWnd");
        if (c.stored.isValid()) {
            s.setValue("Window/MultiWnd", c.stored);
        }
        s.sync();
    }
    RegistryDword value(kPath, 1, false);
    EXPECT_EQ(value.Value(), c.expected);
    EXPECT_EQ(value.WasRead(), c.read);
}

// "abc" is 0x61, 0x62, 0x63 and a zero, just four bytes, which read as 0x00636261. "abcd" needs
// five with its terminator, does not fit 32 bits and gives the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryDwordValueTest,
    ::testing::Values(ValueCase{"Missing", QVariant(), 1, false},
                      ValueCase{"Zero", QVariant(0), 0, true},
                      ValueCase{"One", QVariant(1), 1, true},
                      ValueCase{"Two", QVariant(2), 2, true},
                      // Text: its bytes with the terminator, little-endian.
                      ValueCase{"TextOne", QVariant(QByteArray("1")), 0x31, true},
                      ValueCase{"TextOfThree", QVariant(QString("abc")), 0x00636261, true},
                      ValueCase{"TextTooLong", QVariant(QString("abcd")), 1, false}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST(RegistryDwordTest, SplitsThePathAtItsLastBackslash) {
    // The doubled backslashes, at the front and before the name, do not appear in the key path.
    RegistryDword value("\\\\Software\\Veltrane\\Oscilloscope\\Window\\\\MultiWnd", 7, false);
    EXPECT_EQ(value.KeyPath(), "Software\\Veltrane\\Oscilloscope\\Window");
    EXPECT_EQ(value.ValueName(), "MultiWnd");
    // A trailing backslash is the last one: the value name is empty.
    RegistryDword trailing("Software\\Veltrane\\Oscilloscope\\Window\\MultiWnd\\", 7, false);
    EXPECT_EQ(trailing.KeyPath(), "Software\\Veltrane\\Oscilloscope\\Window\\MultiWnd");
    EXPECT_EQ(trailing.ValueName(), "");
    EXPECT_EQ(trailing.Value(), 7u);
}

TEST(RegistryDwordTest, KeyOutsideTheStoreGivesTheDefault) {
    RegistryDword value("Hardware\\Something\\Value", 9, false);
    EXPECT_EQ(value.Value(), 9u);
    EXPECT_FALSE(value.WasRead());
}

TEST(RegistryDwordTest, CachesUnlessForced) {
    {
        QSettings s = Profile();
        s.setValue("Window/MultiWnd", 5);
        s.sync();
    }
    RegistryDword cached(kPath, 1, false);
    RegistryDword forced(kPath, 1, true);
    {
        QSettings s = Profile();
        s.setValue("Window/MultiWnd", 6);
        s.sync();
    }
    // Value() is first asked after the store holds 6, so this 5 must have been read in the
    // constructor.
    EXPECT_EQ(cached.Value(), 5u);
    EXPECT_EQ(forced.Value(), 6u);
    QSettings s = Profile();
    s.remove("Window/MultiWnd");
}

TEST(RegistryDwordTest, QueryOfTheFileForms) {
    // How values come back from the native file: numbers and digit text alike as text.
    EXPECT_EQ(RegistryDword::QueryValue(QVariant(QString("1"))), 1u);
    // A negative number wraps to its 32-bit pattern.
    EXPECT_EQ(RegistryDword::QueryValue(QVariant(QString("-1"))), 0xFFFFFFFFu);
    // A byte array is taken as raw text, so the digit gives its character code and not 1 as the
    // QString above does.
    EXPECT_EQ(RegistryDword::QueryValue(QVariant(QByteArray("1"))), 0x31u);
    EXPECT_EQ(RegistryDword::QueryValue(QVariant(QString(""))), 0u);
    // Too large for 32 bits, so there is no value rather than a cut-off one.
    EXPECT_EQ(RegistryDword::QueryValue(QVariant(QString("99999999999"))), std::nullopt);
    EXPECT_EQ(RegistryDword::QueryValue(QVariant(QStringList{"a", "b"})), std::nullopt);
}

}  // namespace
