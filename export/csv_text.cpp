/*
 * Numbers and fields become CSV text here, and CSV lines become fields and numbers again.
 * SplitCsvLine undoes the quoting of CsvField, and ParseNumber reads back the finite values that
 * AppendNumber writes. The functions share no state, so they can be called in any order.
 */
#include "export/csv_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vq::exporting {

void AppendNumber(std::string& out, double v) {
    std::array<char, 32> buf{};
    // Without a format argument to_chars picks the shortest exact text, 24 characters at most for
    // a double, and ignores the locale: the decimal mark is never a comma that would split the
    // field.
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    if (ec != std::errc()) {
        out += "nan";
        return;
    }
    out.append(buf.data(), end);
}

std::string NumberText(double v) {
    std::string s;
    AppendNumber(s, v);
    return s;
}

// Example: a,"b is written as "a,""b".
std::string CsvField(std::string_view text) {
    const bool quote = text.find_first_of(",\"") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        return std::string(text);
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

std::string CleanText(std::string_view text, std::string_view forbidden) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could compare as
        // negative. Each byte of a UTF-8 character gives its own '?'.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) {
            out += '?';
        } else if (forbidden.find(c) != std::string_view::npos) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Example: a,"b,""c", gives three fields: a, then b,"c and an empty one. An empty line gives one
// empty field, so a result always has a first element.
std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    std::size_t i = 0;
    bool quoted = false;
    bool wasQuoted = false;
    while (i < line.size()) {
        const char c = line[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
        } else {
            field += c;
        }
        ++i;
    }
    if (quoted) {
        return std::nullopt;
    }
    fields.push_back(std::move(field));
    return fields;
}

std::optional<double> ParseNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // The ptr test refuses trailing text such as "12mV"; isfinite refuses "nan" and "inf", which
    // from_chars accepts.
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

}  // namespace vq::exporting
