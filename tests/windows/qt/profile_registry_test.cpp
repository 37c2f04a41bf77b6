// The settings on Windows live in the registry under HKEY_CURRENT_USER\Software\Veltrane, and
// a 32-bit value there (MultiWnd) is a REG_DWORD both ways: what the profile writes a peer
// reads with the registry calls, and what a peer wrote the profile reads.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/registry_dword.h"
#include "profile/profile.h"

namespace {

using vq::profile::CProfile;
using vq::profile::ProfileName;

// The tests write under an application of their own, never into the real profile.
class ProfileRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_app = std::string("OscilloscopeTest.") + std::getenv("VQ_IPC_SCOPE");
        m_key = "Software\\Veltrane\\" + m_app;
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }

    std::string m_app;
    std::string m_key;
};

TEST_F(ProfileRegistryTest, TheProfilesAreTheUsersRegistryKeys) {
    EXPECT_EQ(CProfile(ProfileName::Oscilloscope).FileName().toStdString(),
              "\\HKEY_CURRENT_USER\\Software\\Veltrane\\Oscilloscope");
    EXPECT_EQ(CProfile(ProfileName::GlobalSettings).FileName().toStdString(),
              "\\HKEY_CURRENT_USER\\Software\\Veltrane\\GlobalSettings");
}

TEST_F(ProfileRegistryTest, ANumberTheProfileWritesIsADwordForAPeer) {
    {
        CProfile profile(QStringLiteral("Veltrane"), QString::fromStdString(m_app), false);
        profile.SetValue(QStringLiteral("Window/MultiWnd"), 0);
        profile.SetValue(QStringLiteral("Window/Left"), 120);
        profile.Sync();
    }
    const std::string window = m_key + "\\Window";
    for (const auto& [name, expected] : {std::pair{"MultiWnd", 0u}, std::pair{"Left", 120u}}) {
        DWORD type = 0;
        DWORD value = 0xFFFFFFFF;
        DWORD size = sizeof value;
        ASSERT_EQ(
            RegGetValueA(HKEY_CURRENT_USER, window.c_str(), name, RRF_RT_ANY, &type, &value, &size),
            ERROR_SUCCESS)
            << name;
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << name;
        EXPECT_EQ(value, expected) << name;
    }
}

TEST_F(ProfileRegistryTest, ADwordAPeerWroteIsReadAndWhatDoesNotFitGivesTheDefault) {
    const std::string window = m_key + "\\Window";
    const DWORD one = 1;
    ASSERT_EQ(
        RegSetKeyValueA(HKEY_CURRENT_USER, window.c_str(), "MultiWnd", REG_DWORD, &one, sizeof one),
        ERROR_SUCCESS);
    const std::string path = window + "\\";
    EXPECT_EQ(RegistryDword(path + "MultiWnd", 7, true).Value(), 1u);
    EXPECT_EQ(RegistryDword(path + "Absent", 7, true).Value(), 7u);

    // A 64-bit value too large for the 4-byte field.
    const std::uint64_t big = std::uint64_t{1} << 40;
    ASSERT_EQ(
        RegSetKeyValueA(HKEY_CURRENT_USER, window.c_str(), "Big", REG_QWORD, &big, sizeof big),
        ERROR_SUCCESS);
    EXPECT_EQ(RegistryDword(path + "Big", 7, true).Value(), 7u);
}

}  // namespace
