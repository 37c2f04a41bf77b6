#pragma once
// One 32-bit value of the per-user settings store, given by a registry-style full path
// ("Software\Veltrane\Oscilloscope\Window\MultiWnd" is value "MultiWnd" in group "Window" of
// the settings of organisation "Veltrane", application "Oscilloscope").
//
// Like a registry query into a 4-byte field, the type is not examined: a number is its value;
// text is read as its bytes with the terminating zero, little-endian, so the text "1" reads as
// 0x31, and text of more than 3 characters does not fit and gives the default. In the native
// settings file a number and a text made of digits look alike, so a value that reads as a
// whole decimal number counts as a number; text made of digits is stored as a byte array
// (`@ByteArray(1)`), the way the store keeps raw bytes.
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>

namespace vq::app {
enum class RegistryRoot { CurrentUser, LocalMachine };
}  // namespace vq::app

class RegistryDword {
  public:
    RegistryDword(const std::string& fullPath, std::uint32_t defaultValue, bool force,
                  vq::app::RegistryRoot root = vq::app::RegistryRoot::CurrentUser);

    // The cached value if it was read and force is off, else the value read again.
    std::uint32_t Value();
    bool WasRead() const { return m_read; }

    const std::string& KeyPath() const { return m_keyPath; }
    const std::string& ValueName() const { return m_valueName; }

    // The 4-byte query on a value as the store returns it; empty when it does not fit.
    static std::optional<std::uint32_t> QueryValue(const QVariant& value);

  private:
    std::uint32_t Read();

    vq::app::RegistryRoot m_root;
    bool m_keyOpen = false;
    std::string m_valueName;
    std::string m_keyPath;
    std::uint32_t m_value = 0;
    std::uint32_t m_default;
    bool m_read = false;
    bool m_force;
};
