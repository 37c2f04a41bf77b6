#include "measure/unit_format.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace vq::measure {

namespace {

constexpr int kMaxDecimals = 6;

// Powers of ten of the units a range can re-express; 1 for anything else.
int Exponent(std::string_view unit, bool* known) {
    *known = true;
    if (unit == "uV") {
        return -6;
    }
    if (unit == "mV") {
        return -3;
    }
    if (unit == "V") {
        return 0;
    }
    *known = false;
    // The same number as for "V", so callers must look at `known` before they use the exponent.
    return 0;
}

constexpr std::array<const char*, 4> kRangeUnits = {"", "uV", "mV", "V"};

// 10^e as the nearest double: powers of ten up to 1e22 are exact, and one division rounds
// correctly, where some C libraries' pow() is an ulp off for negative exponents.
double PowerOfTen(int e) {
    double p = 1.0;
    for (int i = 0; i < (e < 0 ? -e : e); ++i) {
        p *= 10.0;
    }
    return e < 0 ? 1.0 / p : p;
}

}  // namespace

DisplayUnit DisplayUnitFor(std::string_view recordUnit, std::uint32_t range) {
    DisplayUnit unit{std::string(recordUnit), 1};
    if (range == 0 || range >= kRangeUnits.size()) {
        return unit;
    }
    bool recordKnown = false;
    bool rangeKnown = false;
    const int from = Exponent(recordUnit, &recordKnown);
    const int to = Exponent(kRangeUnits[range], &rangeKnown);
    if (!recordKnown || !rangeKnown) {
        return unit;
    }
    unit.text = kRangeUnits[range];
    unit.perRecordUnit = PowerOfTen(from - to);
    return unit;
}

std::optional<double> UnitFactor(std::string_view from, std::string_view to) {
    if (from == to) {
        return 1.0;
    }
    bool fromKnown = false;
    bool toKnown = false;
    const int a = Exponent(from, &fromKnown);
    const int b = Exponent(to, &toKnown);
    if (!fromKnown || !toKnown) {
        return std::nullopt;
    }
    return PowerOfTen(a - b);
}

int DecimalsFor(double resolution) {
    // Written as !(x > 0) so that NaN is caught here too, before the logarithm.
    if (!(resolution > 0) || !std::isfinite(resolution)) {
        return 0;
    }
    // A tiny margin keeps 0.1 (not exactly representable) at one decimal.
    const double d = std::ceil(-std::log10(resolution) - 1e-9);
    if (d <= 0) {
        return 0;
    }
    return d >= kMaxDecimals ? kMaxDecimals : static_cast<int>(d);
}

std::string FormatNumber(double value, int decimals) {
    if (!std::isfinite(value)) {
        return "--";
    }
    std::array<char, 64> buf{};
    std::snprintf(buf.data(), buf.size(), "%.*f", decimals, value);
    std::string text(buf.data());
    // A negative value that rounds to zero reads as zero.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

std::string FormatValue(double value, const DisplayUnit& unit, double recordResolution) {
    if (!std::isfinite(value)) {
        return "--";
    }
    // The step is converted like the value: 0.5 uV shown in mV is 0.0005, whose -log10 is about
    // 3.3, so four decimals.
    const int decimals = DecimalsFor(recordResolution * std::fabs(unit.perRecordUnit));
    std::string text = FormatNumber(value * unit.perRecordUnit, decimals);
    if (!unit.text.empty()) {
        text += ' ';
        text += unit.text;
    }
    return text;
}

namespace {

// Three significant digits at least, with the prefix that keeps the number in 1 ... 999.
std::string FormatScaled(double v, const char* base, const char* milli, const char* micro,
                         const char* kilo) {
    if (!std::isfinite(v)) {
        return "--";
    }
    const double a = std::fabs(v);
    double shown = v;
    const char* unit = base;
    if (a >= 1000 && kilo != nullptr) {
        shown = v / 1000;
        unit = kilo;
    } else if (a != 0 && a < 1e-3 && micro != nullptr) {
        shown = v * 1e6;
        unit = micro;
    } else if (a != 0 && a < 1 && milli != nullptr) {
        shown = v * 1e3;
        unit = milli;
    }
    const double s = std::fabs(shown);
    // Chosen from the scaled number: 0.0025 s becomes 2.5 and prints as "2.500 ms".
    const int decimals = s >= 100 ? 1 : (s >= 10 ? 2 : 3);
    return FormatNumber(shown, decimals) + " " + unit;
}

}  // namespace

std::string FormatSeconds(double seconds) {
    return FormatScaled(seconds, "s", "ms", "us", nullptr);
}

std::string FormatHertz(double hertz) {
    // With no micro prefix, 0.0005 Hz falls through to the milli branch and reads "0.500 mHz".
    return FormatScaled(hertz, "Hz", "mHz", nullptr, "kHz");
}

}  // namespace vq::measure
