#pragma once
// Colour themes of the traces. The host's colour table is the default; the other themes replace
// only the two trace colours (background and grid stay the host's).
#include <cstdint>

namespace vq::display {

enum class ColorTheme : std::uint8_t {
    Host,            // the acquisition application's colour table
    ColorBlindSafe,  // orange and sky blue: apart for every common colour vision deficiency
};

// The two trace colours of a theme (0x00BBGGRR), or null for the host's table.
const std::uint32_t* ThemeTraceColors(ColorTheme theme);

// The theme stored under `code` in the profile; unknown codes are the host's table.
ColorTheme ColorThemeFromCode(int code);

}  // namespace vq::display
