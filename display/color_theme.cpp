#include "display/color_theme.h"

namespace vq::display {

namespace {

// (230, 159, 0) and (86, 180, 233): distinct in hue and lightness under protanopia,
// deuteranopia and tritanopia, and both bright on the black background.
constexpr std::uint32_t kColorBlindSafe[2] = {0x00009FE6u, 0x00E9B456u};

}  // namespace

const std::uint32_t* ThemeTraceColors(ColorTheme theme) {
    switch (theme) {
        case ColorTheme::ColorBlindSafe:
            return kColorBlindSafe;
        case ColorTheme::Host:
            break;
    }
    return nullptr;
}

ColorTheme ColorThemeFromCode(int code) {
    return code == static_cast<int>(ColorTheme::ColorBlindSafe) ? ColorTheme::ColorBlindSafe
                                                                : ColorTheme::Host;
}

}  // namespace vq::display
