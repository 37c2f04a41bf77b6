#pragma once
// The typed settings of the capture. Numbers become these types only at the configuration file
// and at the controls (ToCode / the From... functions); everything else compares the types.
#include <cstdint>
#include <type_traits>

namespace vq::capture {

enum class Mode : std::int32_t { Time = 0, Frequency = 1 };
enum class TriggerMode : std::int32_t { Off = 0, Auto = 1, Normal = 2 };
enum class TriggerSource : std::int32_t { Ch1 = 0, Ch2 = 1 };
enum class Slope : std::int32_t { Rise = 0, Fall = 1 };
// A file may name a range the program does not offer; the value is kept as it is (and spans
// the channel's full scale).
enum class Range : std::uint32_t { Full = 0, Uv = 1, Mv = 2, V = 3 };
enum class SingleShot : std::uint8_t { Off = 0, On = 1 };

inline constexpr std::uint32_t kRangeCount = 4;

// The number a setting is stored as.
template <typename E>
constexpr std::underlying_type_t<E> ToCode(E e) {
    return static_cast<std::underlying_type_t<E>>(e);
}

// The readings of a configuration file: 1 is frequency mode, AUTO, NORMAL, CH2 or FALL; any
// other value is the first choice (time mode, OFF, CH1, RISE).
constexpr Mode ModeFromCode(std::uint32_t code) {
    return code == 1 ? Mode::Frequency : Mode::Time;
}
constexpr TriggerMode TriggerModeFromCode(std::uint32_t code) {
    return code == 1 ? TriggerMode::Auto : code == 2 ? TriggerMode::Normal : TriggerMode::Off;
}
constexpr TriggerSource TriggerSourceFromCode(std::uint32_t code) {
    return code == 1 ? TriggerSource::Ch2 : TriggerSource::Ch1;
}
constexpr Slope SlopeFromCode(std::uint32_t code) {
    return code == 1 ? Slope::Fall : Slope::Rise;
}

// The trace a source triggers on.
constexpr std::uint32_t SourceTrace(TriggerSource s) {
    return static_cast<std::uint32_t>(ToCode(s));
}

}  // namespace vq::capture
