#pragma once
// Values in a trace's unit, written with as many decimals as the data can carry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::measure {

// The unit a trace is read in and the factor from the record's unit to it.
struct DisplayUnit {
    std::string text;
    double perRecordUnit = 1;  // display value = record value x perRecordUnit
};

// The unit of the trace's vertical range: range 1 "uV", 2 "mV", 3 "V" re-express a record unit
// of uV, mV or V (1 mV = 1000 uV); range 0 ("Full"), an unknown range or a record unit that is
// not one of the three keep the record's unit.
DisplayUnit DisplayUnitFor(std::string_view recordUnit, std::uint32_t range);

// The factor from one unit to another when both are uV, mV or V (or the same text); none when
// they cannot be compared.
std::optional<double> UnitFactor(std::string_view from, std::string_view to);

// Decimals that show a quantity of resolution `resolution` (one A/D step, in the unit it is
// written in): enough that one step changes the last digit, 0 ... 6.
int DecimalsFor(double resolution);

// `value` (in the record's unit) as text in `unit`, e.g. "-12.50 mV"; a value that is not
// finite reads "--".
std::string FormatValue(double value, const DisplayUnit& unit, double recordResolution);
// A plain number with `decimals` decimals ("%.*f"), "-0" written as "0".
std::string FormatNumber(double value, int decimals);
// Times and rates, with the prefix chosen by magnitude: "12.345 ms", "1.5 s", "81.3 Hz".
std::string FormatSeconds(double seconds);
std::string FormatHertz(double hertz);

}  // namespace vq::measure
