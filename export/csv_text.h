#pragma once
// Text pieces of the CSV files: numbers that read back to the same double, quoted fields, and
// text from the acquisition system made safe to put in a file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::exporting {

// The shortest text that reads back as exactly `v` ("0.25", "-8191.2500763", "1e-05").
void AppendNumber(std::string& out, double v);
std::string NumberText(double v);
// A field as written: quoted (with doubled quotes) when it holds a comma, a quote or a blank at
// either end.
std::string CsvField(std::string_view text);
// Printable ASCII only (others become '?'); `forbidden` characters become blanks.
std::string CleanText(std::string_view text, std::string_view forbidden = {});

// Splits one line into fields (quotes as CsvField writes them); none on an unterminated quote.
std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line);
// A whole field read as a double; none when it is not a number.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace vq::exporting
